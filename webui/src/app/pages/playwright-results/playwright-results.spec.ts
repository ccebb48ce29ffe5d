import { TestRunResult } from '../../core/workbench/records';
import { FakeBridge } from '../../testing/fake-bridge';
import { renderPage } from '../../testing/cycle-page';
import {
  DEFAULT_TEST_COMMAND,
  PlaywrightResultsComponent,
  TEST_COMMANDS_STORAGE_KEY,
  statusIcon,
} from './playwright-results';

function report(partial: Partial<TestRunResult>): TestRunResult {
  return {
    total: 0,
    passed: 0,
    failed: 0,
    skipped: 0,
    duration_ms: 42,
    tests: [],
    timed_out: false,
    playwright_available: true,
    ...partial,
  };
}

async function run(answer: (bridge: FakeBridge) => FakeBridge, cycle = {}) {
  const bridge = answer(new FakeBridge());
  const view = await renderPage(PlaywrightResultsComponent, { bridge, cycle });
  view.button('Ejecutar tests').click();
  await view.settle();
  const bar = () => view.element.querySelector('.bar')?.textContent?.trim();
  return { ...view, bar };
}

describe('PlaywrightResultsComponent', () => {
  beforeEach(() => localStorage.removeItem(TEST_COMMANDS_STORAGE_KEY));

  it("starts from Playwright's JSON reporter, not the project's test command, and keeps what ran per project", async () => {
    const field = (view: { element: HTMLElement }) =>
      (view.element.querySelector('#pw-command') as HTMLInputElement).value;
    const bridge = new FakeBridge().answer('run_playwright_tests', report({}));
    const first = await renderPage(PlaywrightResultsComponent, {
      bridge,
      cycle: { projectPath: '/a', testCommand: 'npm test' },
    });
    expect(field(first)).toBe(DEFAULT_TEST_COMMAND);
    first.type('#pw-command', 'npx playwright test --reporter=json --project=chromium');
    first.button('Ejecutar tests').click();
    await first.settle();

    const again = await renderPage(PlaywrightResultsComponent, {
      bridge,
      cycle: { projectPath: '/a' },
    });
    expect(field(again)).toBe('npx playwright test --reporter=json --project=chromium');
    const other = await renderPage(PlaywrightResultsComponent, {
      bridge,
      cycle: { projectPath: '/b' },
    });
    expect(field(other)).toBe(DEFAULT_TEST_COMMAND);
  });

  it("a run that gave no tests shows the command's error output", async () => {
    const view = await run((b) =>
      b.answer(
        'run_playwright_tests',
        report({ error_output: 'npm error npx canceled due to missing packages' }),
      ),
    );
    expect(view.bar()).toBe('Ningún test ejecutado — 42ms');
    const box = view.element.querySelector('pre[aria-label="Salida de error"]');
    expect(box?.textContent?.trim()).toBe('npm error npx canceled due to missing packages');

    const plain = await run((b) =>
      b.answer('run_playwright_tests', report({ total: 1, passed: 1 })),
    );
    expect(plain.element.querySelector('pre[aria-label="Salida de error"]')).toBeNull();
  });

  it('sends the command exactly as typed with the cycle project; a blank command runs nothing', async () => {
    const bridge = new FakeBridge().answer('run_playwright_tests', report({}));
    const view = await renderPage(PlaywrightResultsComponent, {
      bridge,
      cycle: { projectPath: '/p' },
    });
    expect((view.element.querySelector('#pw-command') as HTMLInputElement).value).toBe(
      DEFAULT_TEST_COMMAND,
    );
    view.type('#pw-command', '   ');
    view.button('Ejecutar tests').click();
    await view.settle();
    expect(bridge.calls).toEqual([]);
    view.type('#pw-command', 'npm test ');
    view.button('Ejecutar tests').click();
    await view.settle();
    expect(bridge.calls).toEqual([
      { command: 'run_playwright_tests', args: { projectPath: '/p', testCommand: 'npm test ' } },
    ]);
  });

  it('a run with a failure shows the red bar and one row per test with its error box', async () => {
    const tests = [
      { name: 'a', file: 'a.spec.js', status: 'passed', duration_ms: 1 },
      {
        name: 'b',
        file: 'b.spec.js',
        status: 'failed',
        duration_ms: 2,
        error: 'Error: <img src=x onerror=alert(1)>',
      },
      { name: 'c', file: 'c.spec.js', status: 'timedOut', duration_ms: 3 },
    ];
    const view = await run((b) =>
      b.answer('run_playwright_tests', report({ total: 3, passed: 1, failed: 1, tests })),
    );
    expect(view.bar()).toBe('✗ 1 fallidos / 3 total — 42ms');
    const rows = Array.from(view.element.querySelectorAll('li.test'));
    expect(rows.map((row) => row.className)).toEqual([
      'test test--passed',
      'test test--failed',
      'test test--timedOut',
    ]);
    expect(rows[2].textContent).toContain('⏱');
    expect(rows[1].querySelector('pre')?.textContent).toBe('Error: <img src=x onerror=alert(1)>');
    expect(view.element.querySelector('img')).toBeNull();
  });

  it('summaries: a pass, a timeout, and a report without tests that is no pass', async () => {
    const cases: Array<[Partial<TestRunResult>, string]> = [
      [{ total: 2, passed: 2, tests: [] }, '✓ 2 tests — todos pasados — 42ms'],
      [{ timed_out: true, duration_ms: 600000 }, '⏱ Timeout — resultados parciales'],
      [{}, 'Ningún test ejecutado — 42ms'],
    ];
    for (const [partial, text] of cases) {
      const view = await run((b) => b.answer('run_playwright_tests', report(partial)));
      expect(view.bar()).toBe(text);
    }
  });

  it('a refused run shows its error, never a pass', async () => {
    const view = await run((b) => b.fail('run_playwright_tests', 'Error de proceso: broken pipe'));
    expect(view.text()).toContain('Error de proceso: broken pipe');
    expect(view.text()).not.toContain('todos pasados');
    expect(view.text()).not.toContain('No hay suite');
  });

  it('a command that could not start: the Playwright warning with "Cambiar comando", or the start failure', async () => {
    const view = await run((b) =>
      b.answer('run_playwright_tests', report({ playwright_available: false, duration_ms: 0 })),
    );
    expect(view.text()).toContain('No hay suite de tests Playwright configurada en el proyecto.');
    view.button('Cambiar comando').click();
    await view.settle();
    expect(view.text()).toContain('Pulsa "Ejecutar tests" para lanzar la suite de tests.');

    view.bridge.answer(
      'run_playwright_tests',
      report({ playwright_available: false, duration_ms: 0 }),
    );
    view.type('#pw-command', 'npm test');
    view.button('Ejecutar tests').click();
    await view.settle();
    expect(view.text()).toContain('No se pudo lanzar el comando de tests.');
    expect(view.text()).not.toContain('todos pasados');
  });

  it('status icons', () => {
    expect(
      ['passed', 'failed', 'skipped', 'timedOut', 'interrupted', 'constructor'].map(statusIcon),
    ).toEqual(['✓', '✗', '⊘', '⏱', '•', '•']);
  });
});
