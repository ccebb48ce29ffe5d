import { TestBed } from '@angular/core/testing';

import { FakeBridge } from '../../testing/fake-bridge';
import { CycleContext } from '../cycle-context';
import { WorkbenchService } from './workbench.service';

function setUp(bridge = new FakeBridge()) {
  TestBed.resetTestingModule();
  sessionStorage.clear();
  TestBed.configureTestingModule({ providers: [WorkbenchService, bridge.provider()] });
  return {
    bridge,
    workbench: TestBed.inject(WorkbenchService),
    cycle: TestBed.inject(CycleContext),
  };
}

const STACK = {
  stack: 'node',
  build_command: 'npm run build',
  test_command: 'npx playwright test',
  run_command: 'npm start',
};

describe('WorkbenchService', () => {
  describe('project configuration', () => {
    it('takes a saved configuration whole, or fills the detected stack around the typed path', async () => {
      const saved = { project_path: '/p', port: 8080, ...STACK };
      const { bridge, workbench } = setUp(
        new FakeBridge().answer('detect_project_stack', (a) =>
          a!['projectPath'] === '/p' ? { ...STACK, saved_config: saved } : STACK,
        ),
      );
      workbench.setConfigField('project_path', '/q');
      await workbench.detectStack('/q');
      expect(workbench.config()).toEqual({ project_path: '/q', ...STACK });

      await workbench.detectStack('/p');
      expect(workbench.config()).toEqual(saved);
      expect(bridge.calls.map((c) => c.args)).toEqual([
        { projectPath: '/q' },
        { projectPath: '/p' },
      ]);

      bridge.fail('detect_project_stack', 'no');
      await workbench.detectStack('/r');
      expect([workbench.config().stack, workbench.detecting()]).toEqual(['unknown', false]);
    });

    it('saves only with a project path, and a saved configuration becomes the cycle project', async () => {
      const { bridge, workbench, cycle } = setUp(
        new FakeBridge().answer('save_project_config', null),
      );
      expect(await workbench.saveConfig()).toBe(false);
      expect(workbench.configPathError()).toBe('La ruta del proyecto es requerida');
      expect(bridge.calls).toEqual([]);

      workbench.setConfigField('project_path', '/p');
      workbench.setConfigField('build_command', 'make');
      workbench.setConfigPort('');
      expect(await workbench.saveConfig()).toBe(true);
      expect(bridge.calls[0].args).toEqual({
        config: {
          project_path: '/p',
          stack: 'unknown',
          build_command: 'make',
          test_command: '',
          run_command: '',
          port: null,
        },
      });
      expect([cycle.projectPath(), cycle.buildCommand(), workbench.configPathError()]).toEqual([
        '/p',
        'make',
        null,
      ]);

      bridge.fail('save_project_config', 'Permiso denegado');
      expect(await workbench.saveConfig()).toBe(false);
      expect(workbench.configSaveError()).toBe('Permiso denegado');
    });
  });

  describe('build check', () => {
    it.each([
      ['a passing build', { ok: true, output: 'ok', duration_ms: 5 }, true],
      ['a failing build', { ok: false, output: 'error TS1', duration_ms: 5 }, false],
    ])('answers whether %s passed and keeps its result', async (_, result, ok) => {
      const { bridge, workbench } = setUp(new FakeBridge().answer('verify_project_env', result));
      expect(await workbench.runBuildCheck('/p', 'make')).toBe(ok);
      expect(workbench.checkResult()).toEqual(result);
      expect(bridge.calls[0].args).toEqual({ projectPath: '/p', buildCommand: 'make' });
    });

    it('shows a refused check as a failed run with the native text', async () => {
      const { workbench } = setUp(
        new FakeBridge().fail('verify_project_env', 'Error al lanzar el proceso: x'),
      );
      expect(await workbench.runBuildCheck('/p', 'make')).toBe(false);
      expect(workbench.checkResult()).toEqual({
        ok: false,
        output: 'Error al lanzar el proceso: x',
        duration_ms: 0,
      });
      expect(workbench.checking()).toBe(false);
    });
  });

  describe('tests and diff', () => {
    it('runs the tests with the command as typed, skips a blank one, and keeps a refusal apart from results', async () => {
      const run = {
        total: 1,
        passed: 1,
        failed: 0,
        skipped: 0,
        duration_ms: 3,
        tests: [],
        playwright_available: true,
      };
      const { bridge, workbench } = setUp(new FakeBridge().answer('run_playwright_tests', run));
      await workbench.runTests('/p', '   ');
      expect(bridge.calls).toEqual([]);
      await workbench.runTests('/p', ' npx playwright test ');
      expect(bridge.calls[0].args).toEqual({
        projectPath: '/p',
        testCommand: ' npx playwright test ',
      });
      expect([workbench.testResult(), workbench.testError()]).toEqual([run, null]);

      bridge.fail('run_playwright_tests', 'Comando vacío');
      await workbench.runTests('/p', 'x');
      expect([workbench.testResult(), workbench.testError(), workbench.testsRunning()]).toEqual([
        null,
        'Comando vacío',
        false,
      ]);
    });

    it('a failed diff load drops the previous changes and says why', async () => {
      const diff = { files: [], has_git: true, total_added: 0, total_removed: 0 };
      const { bridge, workbench } = setUp(new FakeBridge().answer('get_project_diff', diff));
      expect(await workbench.loadDiff('/p')).toEqual(diff);
      bridge.fail('get_project_diff', "El directorio '/q' no existe");
      expect(await workbench.loadDiff('/q')).toBeNull();
      expect([workbench.diff(), workbench.diffError()]).toEqual([
        null,
        "El directorio '/q' no existe",
      ]);
    });
  });

  describe('documents and drafts', () => {
    it('saves the template only into a project folder', async () => {
      const { bridge, workbench } = setUp(new FakeBridge().answer('save_doc_template', null));
      expect(await workbench.saveDocTemplate('', 'x')).toBe(false);
      expect(workbench.templateError()).toBe('La ruta del proyecto es requerida');
      expect(await workbench.saveDocTemplate('/p', '# T')).toBe(true);
      expect(bridge.calls).toEqual([
        { command: 'save_doc_template', args: { projectPath: '/p', content: '# T' } },
      ]);
      expect(workbench.templateError()).toBeNull();
    });

    it.each([
      ['req', 'generate_req_drafts', 'persist_req_drafts'],
      ['adr', 'generate_adr_drafts', 'persist_adr_drafts'],
    ] as const)('sends %s drafts to their own commands', async (kind, generate, persist) => {
      const bridge = new FakeBridge()
        .answer(generate, { drafts: [], output: ['Proyecto: /p'] })
        .answer(persist, null);
      const { workbench } = setUp(bridge);
      expect(await workbench.generateDrafts(kind, 'prompt', '/p')).toEqual({
        drafts: [],
        output: ['Proyecto: /p'],
      });
      await workbench.persistDrafts(kind, [], '/p');
      expect(bridge.calls).toEqual([
        { command: generate, args: { prompt: 'prompt', projectPath: '/p' } },
        { command: persist, args: { drafts: [], projectPath: '/p' } },
      ]);
    });
  });
});
