import { FakeBridge } from '../../testing/fake-bridge';
import { renderPage } from '../../testing/cycle-page';
import { ProjectEnvCheckComponent } from './project-env-check';

async function render(
  bridge: FakeBridge,
  setup: { query?: Record<string, string>; inputs?: Record<string, unknown> } = {},
) {
  const view = await renderPage(ProjectEnvCheckComponent, {
    bridge,
    cycle: { projectPath: '/ctx', buildCommand: 'npm run build' },
    ...setup,
  });
  const emitted: boolean[] = [];
  view.page.verified.subscribe((value) => emitted.push(value));
  const nextSteps = () =>
    Array.from(view.element.querySelectorAll('nav a')).map((a) => a.getAttribute('href'));
  return { ...view, emitted, nextSteps };
}

describe('ProjectEnvCheckComponent', () => {
  it('takes its values from the input, else the address, else the cycle', async () => {
    const cases: Array<
      [{ query?: Record<string, string>; inputs?: Record<string, unknown> }, unknown]
    > = [
      [{}, { projectPath: '/ctx', buildCommand: 'npm run build' }],
      [{ query: { projectPath: '/q' } }, { projectPath: '/q', buildCommand: 'npm run build' }],
      [
        { query: { projectPath: '/q' }, inputs: { projectPath: '/in', buildCommand: 'make' } },
        { projectPath: '/in', buildCommand: 'make' },
      ],
    ];
    for (const [setup, args] of cases) {
      const bridge = new FakeBridge().answer('verify_project_env', {
        ok: true,
        output: '\n',
        duration_ms: 5,
      });
      const view = await render(bridge, setup);
      view.button('Verificar entorno').click();
      await view.settle();
      expect(bridge.calls).toEqual([{ command: 'verify_project_env', args }]);
    }
  }, 20_000);

  it('a passing build shows its duration, emits true and offers the next steps', async () => {
    const view = await render(
      new FakeBridge().answer('verify_project_env', { ok: true, output: '\n', duration_ms: 1234 }),
    );
    expect(view.text()).toContain('Se ejecutará: npm run build en /ctx');
    expect(view.nextSteps()).toEqual([]);
    view.button('Verificar entorno').click();
    await view.settle();
    expect(view.text()).toContain('✓ Build exitoso en 1234ms');
    expect(view.element.querySelectorAll('button').length).toBe(0);
    expect(view.emitted).toEqual([true]);
    expect(view.nextSteps()).toEqual(['/tarvo/session', '/tarvo/playwright', '/tarvo/diff']);
  });

  it('a failed build shows the last 3000 characters of its output; a timeout shows no log', async () => {
    const output = 'a'.repeat(2000) + 'b'.repeat(3000);
    const view = await render(
      new FakeBridge().answer('verify_project_env', { ok: false, output, duration_ms: 9 }),
    );
    view.button('Verificar entorno').click();
    await view.settle();
    expect(view.text()).toContain('✗ Build fallido');
    expect(view.element.querySelector('pre')?.textContent).toBe('b'.repeat(3000));
    expect(view.emitted).toEqual([]);

    const timeout = {
      ok: false,
      output: 'Build timed out after 300000ms',
      duration_ms: 300000,
      timed_out: true,
    };
    view.bridge.answer('verify_project_env', timeout);
    view.button('Reintentar').click();
    await view.settle();
    expect(view.text()).toContain('⏱ Timeout — el build superó los 5 minutos');
    expect(view.element.querySelector('pre')).toBeNull();
  });

  it('a refused check is a failure showing the error text', async () => {
    const view = await render(
      new FakeBridge().fail(
        'verify_project_env',
        'Error al lanzar el proceso: No such file or directory',
      ),
    );
    view.button('Verificar entorno').click();
    await view.settle();
    expect(view.text()).toContain('✗ Build fallido');
    expect(view.element.querySelector('pre')?.textContent).toBe(
      'Error al lanzar el proceso: No such file or directory',
    );
  });

  it('going on without a check keeps the failure, adds the warning, emits false and offers the next steps', async () => {
    const view = await render(
      new FakeBridge().answer('verify_project_env', { ok: false, output: 'err', duration_ms: 1 }),
    );
    view.button('Verificar entorno').click();
    await view.settle();
    view.button('Continuar sin verificar').click();
    await view.settle();
    expect(view.text()).toContain('✗ Build fallido');
    expect(view.text()).toContain(
      'Entorno no verificado — el build puede fallar durante la implementación',
    );
    expect(view.emitted).toEqual([false]);
    expect(view.nextSteps()).toHaveLength(3);
  });

  it('cancel shows the start buttons again while the check goes on; its answer still lands', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const bridge = new FakeBridge()
      .answer('verify_project_env', () => new Promise((resolve) => (answer = resolve)))
      .answer('cancel_build_check', null);
    const view = await render(bridge);
    view.button('Verificar entorno').click();
    await view.settle();
    expect(view.text()).toContain('Ejecutando build… (máx. 5 min)');
    view.button('Cancelar').click();
    await view.settle();
    expect(view.button('Verificar entorno')).toBeTruthy();
    answer({ ok: true, output: '\n', duration_ms: 7 });
    await view.settle();
    expect(view.text()).toContain('Build exitoso en 7ms');
    expect(bridge.commands()).toEqual(['verify_project_env', 'cancel_build_check']);
  });
});
