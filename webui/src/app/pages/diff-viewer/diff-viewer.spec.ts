import { FileDiff, ProjectDiff } from '../../core/workbench/records';
import { FakeBridge } from '../../testing/fake-bridge';
import { renderPage } from '../../testing/cycle-page';
import { DiffViewerComponent, fileName, truncateDiff } from './diff-viewer';

function file(path: string, diff = '', extra: Partial<FileDiff> = {}): FileDiff {
  return {
    path,
    diff,
    lines_added: 0,
    lines_removed: 0,
    is_new: false,
    is_deleted: false,
    ...extra,
  };
}

const DIFF: ProjectDiff = {
  files: [
    file('src/a.ts', 'diff --git a/src/a.ts b/src/a.ts\n+<img src=x onerror=alert(1)>\n', {
      lines_added: 1,
    }),
    file('b.txt', 'diff --git a/b.txt b/b.txt\n-x\n', { lines_removed: 1, is_deleted: true }),
    file('docs/', '', { is_new: true }),
  ],
  has_git: true,
  total_added: 1,
  total_removed: 1,
};

describe('DiffViewerComponent', () => {
  it('fileName and truncateDiff', () => {
    expect([fileName('src/app/x.ts'), fileName('x.ts'), fileName('docs/')]).toEqual([
      'x.ts',
      'x.ts',
      'docs/',
    ]);
    const thousand = 'l\n'.repeat(1000);
    expect(truncateDiff(thousand)).toBe('l\n'.repeat(999) + 'l\n\n[... truncado ...]');
    expect(truncateDiff('l\n'.repeat(999))).toBe('l\n'.repeat(999));
  });

  it('loads the cycle project, lists the files, selects the first and shows diffs as text', async () => {
    const bridge = new FakeBridge().answer('get_project_diff', DIFF);
    const view = await renderPage(DiffViewerComponent, { bridge, cycle: { projectPath: '/p' } });
    expect(bridge.calls).toEqual([{ command: 'get_project_diff', args: { projectPath: '/p' } }]);
    expect(view.text()).toContain('3 archivos · +1 / -1');
    expect(view.text()).not.toContain('Sin control de versiones');
    const rows = Array.from(view.element.querySelectorAll<HTMLElement>('.file'));
    expect(rows.map((row) => row.querySelector('.marker')?.textContent)).toEqual(['~', '–', '+']);
    expect(rows.map((row) => row.querySelector('.marker')?.className)).toEqual([
      'marker',
      'marker removed',
      'marker added',
    ]);
    expect(rows.map((row) => row.querySelector('.name')?.textContent)).toEqual([
      'a.ts',
      'b.txt',
      'docs/',
    ]);
    expect(view.element.querySelector('pre.diff')?.textContent).toContain(
      '+<img src=x onerror=alert(1)>',
    );
    expect(view.element.querySelector('img')).toBeNull();

    rows[2].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
    await view.settle();
    expect(view.element.querySelector('.panel__path')?.textContent).toBe('docs/');
    // An untracked folder has no text to show: the panel says why instead of an empty block.
    expect(view.element.querySelector('pre.diff')).toBeNull();
    expect(view.element.querySelector('.panel [role=status]')?.textContent?.trim()).toBe(
      'Carpeta nueva, aún sin seguimiento en git: sus archivos no se listan uno a uno.',
    );
    view.button('Actualizar').click();
    await view.settle();
    expect(view.element.querySelector('.panel__path')?.textContent).toBe('src/a.ts');
  });

  it('two entries with one path are two rows selected one at a time', async () => {
    const twice: ProjectDiff = {
      ...DIFF,
      files: [
        file('link', 'diff --git a/link b/link\n-old target\n', { is_deleted: true }),
        file('link', 'diff --git a/link b/link\n+new content\n', { is_new: true }),
      ],
    };
    const bridge = new FakeBridge().answer('get_project_diff', twice);
    const view = await renderPage(DiffViewerComponent, { bridge, cycle: { projectPath: '/p' } });
    const rows = () => Array.from(view.element.querySelectorAll<HTMLElement>('.file'));
    const selected = () => rows().map((row) => row.getAttribute('aria-pressed'));
    expect(selected()).toEqual(['true', 'false']);
    rows()[1].click();
    await view.settle();
    expect(selected()).toEqual(['false', 'true']);
    expect(view.element.querySelector('pre.diff')?.textContent).toContain('+new content');
  });

  it('a folder outside git shows the banner and "Sin cambios detectados"', async () => {
    const bridge = new FakeBridge().answer('get_project_diff', {
      files: [],
      has_git: false,
      total_added: 0,
      total_removed: 0,
    });
    const view = await renderPage(DiffViewerComponent, { bridge });
    expect(view.text()).toContain('Sin control de versiones — no se puede mostrar diff.');
    expect(view.text()).toContain('0 archivos');
    expect(view.text()).toContain('Sin cambios detectados');
  });

  it('a failed diff shows its error, not an empty change list', async () => {
    const bridge = new FakeBridge().fail('get_project_diff', "El directorio '/nope' no existe");
    const view = await renderPage(DiffViewerComponent, { bridge });
    expect(view.element.querySelector('[role=alert]')?.textContent).toContain(
      "El directorio '/nope' no existe",
    );
    expect(view.text()).not.toContain('Sin cambios detectados');
    expect(view.text()).not.toContain('Sin control de versiones');
  });

  it('a long file shows the notice with its piece count', async () => {
    const long = file('big.txt', 'x\n'.repeat(1000));
    const bridge = new FakeBridge().answer('get_project_diff', { ...DIFF, files: [long] });
    const view = await renderPage(DiffViewerComponent, { bridge });
    expect(view.text()).toContain('Archivo extenso (1001 líneas) — mostrando las primeras 1000.');
    expect(
      view.element.querySelector('pre.diff')?.textContent?.endsWith('x\n\n[... truncado ...]'),
    ).toBe(true);
  });
});
