import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, expect, test } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { HOSTILE, nodeProject, removeMadeFolders, standInClaude, withGitChanges } from '../support/cycle-projects';
import { identity, ipc, joinOrg } from '../support/native';

const ARTIFACTS = resolve(__dirname, '..', '..', 'test-artifacts', 'cycle');
const CLAUDE_DIR = standInClaude();

test.use({ extraPath: [CLAUDE_DIR] });
test.afterAll(removeMadeFolders);

async function signIn(app: Parameters<typeof joinOrg>[0], fake: FakePeer) {
  await joinOrg(app, 'acme', 'Acme Corp', 'READ', 'tok');
  await fake.route({
    method: 'GET',
    path: '/api/v1/me',
    status: 200,
    headers: { 'Content-Type': 'application/json' },
    body: identity('READ'),
  });
}

/** The page as it stands, in both themes: screenshots and the accessibility check; the light theme is left on. */
async function bothThemes(page: Page, name: string) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const html = page.locator('html');
  for (const theme of ['light', 'dark'] as const) {
    if ((await html.getAttribute('data-theme')) !== theme) {
      await page.getByRole('button', { name: theme === 'dark' ? 'Modo oscuro' : 'Modo claro' }).click();
      await expect(html).toHaveAttribute('data-theme', theme);
    }
    await page.screenshot({ path: join(ARTIFACTS, `${name}-${theme}.png`), animations: 'disabled', fullPage: true });
    await expectNoSeriousA11yViolations(page, `${name} (${theme})`);
  }
  await page.getByRole('button', { name: 'Modo claro' }).click();
}

async function sessionEnded(app: Parameters<typeof ipc>[0]) {
  await expect
    .poll(async () => (await ipc<{ running: boolean }>(app, 'get_session_state')).running, { timeout: 10_000 })
    .toBe(false);
}

test('a cycle from an issue key: configuration, build check, tests, session, diff, prompts and template', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  test.setTimeout(300_000);
  const project = nodeProject('passes');
  withGitChanges(project);
  await signIn(app, fake);
  await page.setViewportSize({ width: 1280, height: 900 });

  // The issue page's start button leads here with the key.
  await openApp('/tarvo/config?issueKey=ABC-1');
  await expect(page.getByRole('heading', { name: 'Configurar proyecto' })).toBeVisible();
  const path = page.getByLabel('Ruta del proyecto *');
  await path.fill(project);
  await path.press('Tab');
  await expect(page.getByLabel('Comando de build')).toHaveValue('npm run build');
  await expect(page.getByLabel('Stack tecnológico')).toHaveValue('nodejs');
  await expect(page.getByText('Detectado automáticamente')).toBeVisible();
  // The project's own test command; the tests page runs Playwright's JSON reporter all the same.
  await expect(page.getByLabel('Comando de tests')).toHaveValue('npm test');
  await bothThemes(page, 'config');
  await page.getByRole('button', { name: 'Guardar y continuar' }).click();

  await expect(page).toHaveURL(/\/tarvo\/env-check$/);
  await expect(page.getByText(`Se ejecutará: npm run build en ${project}`)).toBeVisible();
  await page.getByRole('button', { name: 'Verificar entorno' }).click();
  await expect(page.getByText(/✓ Build exitoso en \d+ms/)).toBeVisible({
    timeout: 30_000,
  });
  await bothThemes(page, 'env-check');

  // From here on every page is reached by clicking: the step bar, the sidebar, the requirement board's links.
  const steps = page.getByRole('navigation', { name: 'Pasos del tarvo' });
  await expect(steps.getByRole('link')).toHaveText([
    '1 Configuración',
    '2 Verificación',
    '3 Sesión',
    '4 Tests',
    '5 Diff',
    '6 Revisión',
  ]);
  await expect(steps.locator('[aria-current=step]')).toHaveText('2 Verificación');
  await steps.getByRole('link', { name: 'Tests' }).click();
  await expect(page.getByLabel('Comando de tests')).toHaveValue('npx playwright test --reporter=json');
  await page.getByRole('button', { name: 'Ejecutar tests' }).click();
  // The real runner starts a browser and retries a test: slow on a loaded machine.
  await expect(page.getByText(/✗ 1 fallidos \/ 8 total — \d+ms/)).toBeVisible({
    timeout: 180_000,
  });
  const failed = page.getByRole('listitem').filter({ hasText: 'compares strings' });
  await expect(failed.locator('pre')).toContainText('expect(received).toBe(expected)');
  await expect(page.getByRole('list', { name: 'Resultados de los tests' }).getByRole('listitem')).toHaveCount(8);
  await bothThemes(page, 'playwright');

  // The session: another window's session blocks a start; ours streams in order and its end is noticed.
  await steps.getByRole('link', { name: 'Sesión' }).click();
  const plan = page.getByLabel('Plan para Claude Code');
  await expect(plan).toHaveValue(/^Implementar los requisitos de la issue ABC-1\./);
  await expect(page.getByRole('status').filter({ hasText: 'Sin sesión activa' })).toBeVisible();
  const other = await ipc<{ pid: number }>(app, 'start_assistant_session', {
    plan: 'sleep 1',
    projectPath: project,
  });
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  await expect(page.getByRole('alert')).toHaveText(
    `Ya hay una sesión activa (PID ${other.pid}). Cancélala antes de lanzar una nueva.`,
  );
  await sessionEnded(app);

  const script = [
    'echo uno',
    'sleep 0.2; echo dos >&2',
    `sleep 0.2; echo '${HOSTILE}'`,
    "sleep 0.2; echo 'generado por la sesión' > generado.txt; echo tres",
    'sleep 0.5',
  ].join('\n');
  await plan.fill(script);
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  await expect(page.getByText(/^En curso · PID \d+$/)).toBeVisible();
  await expect(plan).not.toBeEditable();
  const lines = page.locator('.terminal .line');
  await expect(lines).toHaveText(['uno', 'dos', HOSTILE, 'tres']);
  await expect(lines.nth(1)).toHaveClass(/line--stderr/);
  await expect(page.locator('main img')).toHaveCount(0);
  await expect(page.getByRole('status').filter({ hasText: /^(Sin sesión activa|Sesión terminada · código 0)$/ })).toBeVisible({
    timeout: 10_000,
  });
  await expect(page.getByRole('button', { name: 'Lanzar Claude Code' })).toBeEnabled();
  expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
  await bothThemes(page, 'session');

  // A flood of coloured lines at 10,000 a second, a progress line redrawn with carriage returns and a long line:
  // codes removed, the redraw shows its last state, the long line wraps, and the view follows the end.
  const flood = [
    "printf 'progreso 10%%\\rprogreso 100%%\\n'",
    "printf 'x%.0s' $(seq 1 3000); echo",
    "for s in $(seq 1 30); do awk -v s=$s 'BEGIN { for (i = 1; i <= 1000; i++) printf \"\\033[32mlinea %d\\033[0m\\n\", (s - 1) * 1000 + i }'; sleep 0.1; done",
  ].join('\n');
  await plan.fill(flood);
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  const terminal = page.locator('.terminal');
  await expect(lines.last()).toHaveText('linea 30000', { timeout: 30_000 });
  await expect(terminal).not.toContainText('[32m');
  const view = page.getByRole('log');
  await view.evaluate((element) => (element.scrollTop = 0));
  await expect(lines.first()).toHaveText('progreso 100%');
  const wrapped = lines.filter({ hasText: /^x+$/ });
  expect(await wrapped.count()).toBeGreaterThan(1);
  for (const row of await wrapped.all()) {
    const box = await row.evaluate((element) => [element.scrollWidth, element.clientWidth]);
    expect(box[0]).toBeLessThanOrEqual(box[1]);
  }
  // Leaving the page and coming back keeps the output.
  await steps.getByRole('link', { name: 'Diff' }).click();
  await steps.getByRole('link', { name: 'Sesión' }).click();
  await view.evaluate((element) => (element.scrollTop = element.scrollHeight));
  await expect(lines.last()).toHaveText('linea 30000');
  await sessionEnded(app);

  await steps.getByRole('link', { name: 'Diff' }).click();
  const files = page.getByRole('group', { name: 'Archivos modificados' }).getByRole('button');
  await expect(files).toHaveCount(6);
  await expect(page.getByText(/^\s*6 archivos ·/)).toBeVisible();
  await expect(page.getByText('Sin control de versiones')).toHaveCount(0);
  await files.filter({ hasText: 'build.js' }).click();
  await expect(page.getByLabel(/^Diff de build\.js$/)).toContainText(`+// ${HOSTILE}`);
  await expect(files.filter({ hasText: 'ñandú.txt' })).toHaveText(/~\s*ñandú\.txt\s*\+1\s*-1/);
  await expect(page.locator('main img')).toHaveCount(0);
  await files.filter({ hasText: 'generado.txt' }).press('Enter');
  await expect(page.locator('.panel__path')).toHaveText('generado.txt');
  await bothThemes(page, 'diff');

  await page.getByRole('link', { name: 'Requisitos/ADRs' }).click();
  await expect(page.locator('.prompt')).toContainText('/req Issue: ABC-1');
  await page.getByRole('button', { name: 'Generar con Claude Code' }).click();
  await expect(page.getByRole('log')).toContainText(`Proyecto: ${project}`);
  await bothThemes(page, 'req-draft');

  await page.getByRole('link', { name: 'Borrador ADR' }).click();
  await page.getByLabel('Decisión arquitectónica a documentar (opcional)').fill('usar SQLite');
  await expect(page.locator('.prompt')).toHaveText('/adr  — usar SQLite');
  await bothThemes(page, 'adr-draft');

  await page.getByRole('link', { name: 'Requisitos/ADRs' }).click();
  await page.getByRole('link', { name: 'Plantilla de documento' }).click();
  await page.getByLabel('Plantilla').fill('# {{issue_key}}\n');
  await page.getByRole('button', { name: 'Guardar plantilla' }).click();
  await expect(page.locator('.toast')).toHaveText(['Plantilla guardada']);
  expect(readFileSync(join(project, 'docs', 'tarvo-dev-template.md'), 'utf8')).toBe('# {{issue_key}}\n');
  await bothThemes(page, 'doc-template');
});

test('failures are shown as failures: a failing build, a diff of a missing folder, a start without a project', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  test.setTimeout(180_000);
  const project = nodeProject('fails');
  await signIn(app, fake);
  await page.setViewportSize({ width: 1280, height: 900 });

  await openApp(
    `/tarvo/env-check?projectPath=${encodeURIComponent(project)}&buildCommand=${encodeURIComponent('npm run build')}`,
  );
  await page.getByRole('button', { name: 'Verificar entorno' }).click();
  await expect(page.getByRole('alert')).toHaveText('✗ Build fallido', {
    timeout: 30_000,
  });
  await expect(page.getByLabel('Salida del build')).toContainText(`error TS2304: Cannot find name '${HOSTILE}'`);
  // The log opens at its end, where the error is.
  const log = page.getByLabel('Salida del build');
  expect(await log.evaluate((e) => e.scrollHeight > e.clientHeight && e.scrollTop + e.clientHeight >= e.scrollHeight - 2)).toBe(true);
  await expect(page.locator('main img')).toHaveCount(0);
  await page.getByRole('button', { name: 'Continuar sin verificar' }).click();
  await expect(page.getByText('Entorno no verificado — el build puede fallar durante la implementación')).toBeVisible();
  await bothThemes(page, 'env-check-failed');

  await page.goto(app.origin + '/tarvo/diff?projectPath=/no/such/folder');
  await expect(page.getByRole('alert')).toContainText("El directorio '/no/such/folder' no existe");
  await expect(page.getByText('Sin cambios detectados')).toHaveCount(0);

  await page.goto(app.origin + '/tarvo/session');
  await page.getByLabel('Plan para Claude Code').fill('echo hola');
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  await expect(page.getByRole('alert')).toHaveText('La ruta del proyecto es requerida');
  expect(existsSync(join(app.home, '.tarvo-dev', 'sessions'))).toBe(false);

  await page.goto(app.origin + '/tarvo/review?failedTestsCount=2&iteration=2');
  await page.getByRole('button', { name: 'Aprobar implementación' }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('Hay 2 test(s) fallidos. ¿Confirmas la aprobación?');
  await expect(dialog.getByRole('button', { name: 'Cancelar' })).toBeFocused();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('button', { name: 'Cancelar' })).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Aprobar implementación' })).toBeFocused();
  await page.keyboard.press('Enter');
  await bothThemes(page, 'review');

  await page.goto(app.origin + '/specs/review');
  await expect(page.getByText('No hay specs para revisar.')).toBeVisible();
  await bothThemes(page, 'specs-review');
});
