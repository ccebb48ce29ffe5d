import { NotifyService } from './notify.service';
import { DOWNLOAD_EVENT, listenForDownloads } from './download-notices';

describe('download notices', () => {
  it('says where a download was saved or why it was not, until stopped', () => {
    const said: string[] = [];
    const notify = {
      info: (m: string) => said.push(`info ${m}`),
      error: (m: string) => said.push(`error ${m}`),
    } as unknown as NotifyService;
    const target = new EventTarget();
    const stop = listenForDownloads(notify, target);
    const tell = (detail: unknown) =>
      target.dispatchEvent(new CustomEvent(DOWNLOAD_EVENT, { detail }));

    tell({ ok: true, name: 'orgs (1).csv', path: '/home/ana/Descargas/orgs (1).csv' });
    tell({ ok: false, name: 'audit.jsonl', error: 'Permission denied' });
    tell(null);
    stop();
    tell({ ok: true, name: 'x', path: '/x' });

    expect(said).toEqual([
      'info Descargado: /home/ana/Descargas/orgs (1).csv',
      'error No se pudo guardar audit.jsonl: Permission denied',
    ]);
  });
});
