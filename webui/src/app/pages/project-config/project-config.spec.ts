import { CycleContext } from '../../core/cycle-context';
import { FakeBridge } from '../../testing/fake-bridge';
import { renderPage } from '../../testing/cycle-page';
import { TestBed } from '@angular/core/testing';
import { ProjectConfigComponent } from './project-config';

const NODE = {
  stack: 'nodejs',
  build_command: 'npm run build',
  test_command: 'npm test',
  run_command: 'npm start',
};

async function render(bridge = new FakeBridge(), query: Record<string, string> = {}, cycle = {}) {
  const view = await renderPage(ProjectConfigComponent, { bridge, query, cycle });
  const field = (id: string) => view.element.querySelector(`#${id}`) as HTMLInputElement;
  return { ...view, field };
}

describe('ProjectConfigComponent', () => {
  it('a blank path is refused under the field and nothing is sent', async () => {
    const view = await render();
    for (const path of ['', '   ']) {
      view.type('#pc-path', path);
      view.field('pc-path').dispatchEvent(new Event('blur'));
      view.button('Guardar y continuar').click();
      await view.settle();
      expect(view.element.querySelector('#pc-path-error')?.textContent).toBe(
        'La ruta del proyecto es requerida',
      );
    }
    expect(view.bridge.calls).toEqual([]);
  });

  it('detection proposes the stack and commands and keeps the typed path and port', async () => {
    const bridge = new FakeBridge().answer('detect_project_stack', NODE);
    const view = await render(bridge);
    view.type('#pc-path', '  /work/shop ');
    view.type('#pc-port', '3000');
    view.field('pc-path').dispatchEvent(new Event('blur'));
    await view.settle();

    expect(bridge.calls).toEqual([
      { command: 'detect_project_stack', args: { projectPath: '/work/shop' } },
    ]);
    expect(view.page.config()).toEqual({ project_path: '  /work/shop ', port: 3000, ...NODE });
    expect(view.text()).toContain('Detectado automáticamente');
    expect(view.toasts()).toEqual([]);
  });

  it('a saved configuration replaces every field, its own path and port included, with the recovery notice', async () => {
    const saved = {
      project_path: '/work/shop/',
      stack: 'python',
      build_command: 'b',
      test_command: 't',
      run_command: 'r',
    };
    const bridge = new FakeBridge().answer('detect_project_stack', {
      ...NODE,
      saved_config: saved,
    });
    const view = await render(bridge);
    view.type('#pc-path', '/work/shop');
    view.type('#pc-port', '8080');
    view.field('pc-path').dispatchEvent(new Event('blur'));
    await view.settle();

    expect(view.page.config()).toEqual(saved);
    expect(view.field('pc-path').value).toBe('/work/shop/');
    expect(view.field('pc-port').value).toBe('');
    expect(view.toasts()).toEqual(['info: Configuración recuperada del tarvo anterior']);
  });

  it('a failed detection falls back to "unknown" silently and keeps the commands', async () => {
    const bridge = new FakeBridge().fail('detect_project_stack', 'boom');
    const view = await render(bridge);
    view.type('#pc-build', 'make');
    view.type('#pc-stack', 'angular');
    view.type('#pc-path', '/p');
    view.field('pc-path').dispatchEvent(new Event('blur'));
    await view.settle();
    expect(view.page.config().stack).toBe('unknown');
    expect(view.page.config().build_command).toBe('make');
    expect(view.text()).not.toContain('Detectado automáticamente');
    expect(view.toasts()).toEqual([]);
  });

  it('saving sends the path trimmed, records the project in the cycle and goes on to the build check', async () => {
    const bridge = new FakeBridge()
      .answer('save_project_config', null)
      .answer('detect_project_stack', NODE);
    const view = await render(bridge);
    view.type('#pc-path', ' /p ');
    view.type('#pc-build', 'npm run build');
    view.type('#pc-test', 'npx playwright test --reporter=json');
    view.button('Guardar y continuar').click();
    await view.settle();

    const save = bridge.calls.find((call) => call.command === 'save_project_config');
    expect(save?.args).toEqual({
      config: {
        project_path: '/p',
        stack: 'unknown',
        build_command: 'npm run build',
        test_command: 'npx playwright test --reporter=json',
        run_command: '',
      },
    });
    expect(Object.keys(save!.args!['config'] as object)).not.toContain('port');
    const cycle = TestBed.inject(CycleContext);
    expect([cycle.projectPath(), cycle.buildCommand(), cycle.testCommand()]).toEqual([
      '/p',
      'npm run build',
      'npx playwright test --reporter=json',
    ]);
    expect(view.router.url).toBe('/tarvo/env-check');
    expect(view.toasts()).toEqual(['info: Configuración del proyecto guardada']);
  });

  it('a port typed and cleared is sent as null', async () => {
    const bridge = new FakeBridge().answer('save_project_config', null);
    const view = await render(bridge);
    view.type('#pc-path', '/p');
    view.type('#pc-port', '80');
    view.type('#pc-port', '');
    view.button('Guardar y continuar').click();
    await view.settle();
    expect((bridge.calls.at(-1)?.args?.['config'] as { port: unknown }).port).toBeNull();
  });

  it('a refused save shows the native text (or the bridge error message) and keeps the form', async () => {
    const invalid =
      'invalid args `config` for command `save_project_config`: invalid value: integer `70000`';
    for (const [bridge, shown] of [
      [new FakeBridge().fail('save_project_config', invalid), invalid],
      [new FakeBridge(false), 'no desktop bridge: save_project_config'],
    ] as const) {
      const view = await render(bridge);
      view.type('#pc-path', '/p');
      view.button('Guardar y continuar').click();
      await view.settle();
      expect(view.element.querySelector('[role=alert]')?.textContent?.trim()).toBe(shown);
      expect(view.router.url).toBe('/');
      expect(view.button('Guardar y continuar').disabled).toBe(false);
    }
  });

  it('arriving from an issue records its key and fetches its texts; a known project is detected at once', async () => {
    const bridge = new FakeBridge()
      .answer('fetch_jira_issue_detail', { key: 'ABC-9', summary: 'Login', description: 'Texto' })
      .answer('detect_project_stack', NODE);
    const view = await render(bridge, { issueKey: 'ABC-9' }, { projectPath: '/known' });
    const cycle = TestBed.inject(CycleContext);
    expect([cycle.issueKey(), cycle.issueSummary(), cycle.issueDescription()]).toEqual([
      'ABC-9',
      'Login',
      'Texto',
    ]);
    expect(bridge.calls).toContainEqual({
      command: 'detect_project_stack',
      args: { projectPath: '/known' },
    });
    expect(view.field('pc-path').value).toBe('/known');
  });

  it('"Examinar…" changes nothing: the picker answers no folder', async () => {
    const bridge = new FakeBridge().answer('select_project_directory', null);
    const view = await render(bridge);
    view.button('Examinar…').click();
    await view.settle();
    expect(bridge.commands()).toEqual(['select_project_directory']);
    expect(view.page.config().project_path).toBe('');
  });

  it('says when the path names no folder and refuses to save it until it does', async () => {
    let exists = false;
    const bridge = new FakeBridge()
      .answer('save_project_config', null)
      .answer('detect_project_stack', () => ({ ...NODE, folder_exists: exists }));
    const view = await render(bridge);
    view.type('#pc-path', '/nope ');
    view.field('pc-path').dispatchEvent(new Event('blur'));
    await view.settle();
    const error = () => view.element.querySelector('#pc-path-error')?.textContent ?? null;
    expect(error()).toBe('La carpeta /nope no existe');
    view.button('Guardar y continuar').click();
    await view.settle();
    expect(bridge.commands()).not.toContain('save_project_config');
    expect(error()).toBe('La carpeta /nope no existe');

    exists = true;
    view.field('pc-path').dispatchEvent(new Event('blur'));
    await view.settle();
    expect(error()).toBeNull();
    view.button('Guardar y continuar').click();
    await view.settle();
    expect(bridge.commands()).toContain('save_project_config');
  });

  it('names the issue the cycle is for, or says it has none', async () => {
    const withIssue = await render(
      new FakeBridge(),
      {},
      { issueKey: 'ABC-7', issueSummary: 'Login' },
    );
    expect(withIssue.element.querySelector('.cycle-issue')?.textContent).toMatch(
      /Tarvo para la issue\s+ABC-7\s+· Login/,
    );
    const without = await render();
    expect(without.element.querySelector('.cycle-issue')?.textContent?.trim()).toBe(
      'Tarvo sin issue asociada',
    );
  });
  it('a new cycle started while the page is shown empties the form and drops a detection on its way', async () => {
    let answerDetection: (value: unknown) => void = () => undefined;
    const bridge = new FakeBridge().answer(
      'detect_project_stack',
      () => new Promise((resolve) => (answerDetection = resolve)),
    );
    const view = await render(bridge, {}, { issueKey: 'OLD-1', projectPath: '/old' });
    view.type('#pc-build', 'make');
    view.type('#pc-port', '3000');
    view.type('#pc-path', '/nope');

    TestBed.inject(CycleContext).reset();
    await view.settle();
    answerDetection({ ...NODE, folder_exists: false });
    await view.settle();

    expect(view.page.config()).toEqual({
      project_path: '',
      stack: 'unknown',
      build_command: '',
      test_command: '',
      run_command: '',
    });
    for (const id of ['pc-path', 'pc-build', 'pc-test', 'pc-run', 'pc-port'])
      expect(view.field(id).value).toBe('');
    expect(view.element.querySelector('#pc-path-error')).toBeNull();
    expect(view.element.querySelector('.cycle-issue')?.textContent?.trim()).toBe(
      'Tarvo sin issue asociada',
    );
  });
});
