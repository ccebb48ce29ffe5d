import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

import { Page } from '@playwright/test';

import { FakePeer, RunningApp, expect, test } from '../fixtures/app';
import { expectNoSeriousA11yViolations } from '../support/a11y';
import { HOSTILE, nodeProject, removeMadeFolders, standInClaude, withGitChanges } from '../support/cycle-projects';
import { FakeJiraSite, JIRA_CREDENTIALS, startFakeJira } from '../support/jira';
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

test('the walk from sign-in: sync, a Jira account, an issue, then its cycle through session, tests, diff and drafts', async ({
  page,
  app,
  fake,
  openApp,
}) => {
  test.setTimeout(360_000);
  const project = nodeProject('passes');
  withGitChanges(project);
  const jira = await startFakeJira('cloud');
  try {
    await walk(page, app, fake, openApp, project, jira);
  } finally {
    await jira.stop();
  }
});

/** Rows of the terminal drawn inside its view right now. */
function visibleRows(page: Page) {
  return page.getByRole('log').evaluate((view) => {
    const box = view.getBoundingClientRect();
    return [...view.querySelectorAll('.line')].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom && (row.textContent ?? '') !== '';
    }).length;
  });
}

async function walk(
  page: Page,
  app: RunningApp,
  fake: FakePeer,
  openApp: (path?: string) => Promise<Page>,
  project: string,
  jira: FakeJiraSite,
) {
  await page.setViewportSize({ width: 1280, height: 900 });
  const json = { 'Content-Type': 'application/json' };
  await fake.route({ method: 'GET', path: '/api/v1/me', status: 200, headers: json, body: identity('READ') });
  await fake.route({ method: 'GET', path: '/api/v1/orgs', status: 200, headers: json, body: { orgs: [{ slug: 'acme', lastVersion: 'v1.0.0' }] } });

  // Sign in with a token; the organisation's skills come down on a sync.
  await openApp('/login');
  await page.getByLabel('Bearer token').fill('vntr_walk_token');
  await page.getByRole('button', { name: 'Verificar y añadir' }).click();
  await expect(page).toHaveURL(/\/mis-orgs$/);
  const card = page.getByRole('listitem', { name: 'Acme Corp' });
  await card.getByRole('button', { name: /Sincronizar/ }).click();
  const impact = page.getByRole('dialog', { name: 'Cambios detectados antes de sincronizar' });
  const synced = page.locator('.toast').filter({ hasText: 'Sincronizado:' });
  await expect(impact.or(synced)).toBeVisible();
  if (await impact.isVisible()) await impact.getByRole('button', { name: 'Confirmar y sincronizar' }).click();
  await expect(card).toContainText(/Local\s*v1\.0\.0/);
  expect(existsSync(join(app.home, '.claude', 'skills', 'code-review', 'SKILL.md'))).toBe(true);

  // A Jira account, then an issue of its site, which starts the cycle.
  await page.getByRole('link', { name: 'Conexión Jira' }).click();
  await page.getByLabel('URL de la instancia Jira *').fill(jira.url);
  await page.getByLabel('Email *').fill(JIRA_CREDENTIALS.cloud.email);
  await page.getByLabel('API Token *').fill(JIRA_CREDENTIALS.cloud.token);
  await page.getByRole('button', { name: 'Guardar configuración' }).click();
  await expect(page.locator('.jira-account').getByText('Conectada')).toBeVisible();
  await page.getByRole('link', { name: 'Issues Jira' }).click();
  await page.locator('.issue-row').filter({ hasText: 'TAR-101' }).click();
  await expect(page).toHaveURL(/\/issue-detail\/TAR-101$/);
  await page.getByRole('button', { name: 'Iniciar tarvo de desarrollo' }).click();
  await expect(page).toHaveURL(/\/tarvo\/config\?issueKey=TAR-101$/);

  await expect(page.getByRole('heading', { name: 'Configurar proyecto' })).toBeVisible();
  await expect(page.locator('.cycle-issue')).toHaveText(/Tarvo para la issue\s+TAR-101\s+· Sincronizar skills al iniciar la aplicación/);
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
  await expect(plan).toHaveValue(/^Implementar los requisitos de la issue TAR-101\./);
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

  // Twenty seconds of coloured lines at 10,000 a second, then a progress line redrawn with carriage returns,
  // a word longer than a row and a line of many words: codes removed, the redraw shows its last state, the long
  // lines wrap into rows that show all of their text inside the view and do not overlap, the view follows the
  // end, and the oldest lines past the bound are counted, not lost.
  const FLOOD = 200_000;
  const words = Array.from({ length: 120 }, (_, i) => `palabra${i + 1}`);
  const flood = [
    `for s in $(seq 1 ${FLOOD / 1000}); do awk -v s=$s 'BEGIN { for (i = 1; i <= 1000; i++) printf "\\033[32mlinea %d\\033[0m\\n", (s - 1) * 1000 + i }'; sleep 0.1; done`,
    "printf 'progreso 10%%\\rprogreso 100%%\\n'",
    "printf 'x%.0s' $(seq 1 1000); echo",
    `echo '${words.join(' ')}'`,
  ].join('\n');
  await plan.fill(flood);
  await page.getByRole('button', { name: 'Lanzar Claude Code' }).click();
  const terminal = page.locator('.terminal');
  const view = page.getByRole('log');
  // Never blank while the lines stream.
  await expect(lines.first()).toHaveText(/^linea \d+$/);
  for (let sample = 0; sample < 10; sample++) {
    await page.waitForTimeout(1500);
    expect(await visibleRows(page), `rows in view at sample ${sample}`).toBeGreaterThan(10);
  }
  await expect(lines.last()).toHaveText(/^palabra\d+( palabra\d+)*$/, { timeout: 90_000 });
  expect(await visibleRows(page)).toBeGreaterThan(10);
  await expect(terminal).not.toContainText('[32m');

  // The long lines, at the end of the output.
  const rowTexts = await view.evaluate((element) => {
    element.scrollTop = element.scrollHeight;
    return new Promise<string[]>((done) =>
      requestAnimationFrame(() => requestAnimationFrame(() => done([...element.querySelectorAll('.line')].map((row) => row.textContent ?? '')))),
    );
  });
  expect(rowTexts).toContain(`linea ${FLOOD}`);
  const tail = rowTexts.slice(rowTexts.indexOf(`linea ${FLOOD}`) + 1);
  expect(tail[0]).toBe('progreso 100%');
  const xRows = tail.filter((row) => /^x+$/.test(row));
  expect(xRows.length).toBeGreaterThan(1);
  expect(xRows.join('')).toBe('x'.repeat(1000));
  const wordRows = tail.slice(1 + xRows.length);
  expect(wordRows.length).toBeGreaterThan(1);
  // Rows break between words, and every word is there once, whole.
  expect(wordRows.join(' ').split(/ +/).filter(Boolean)).toEqual(words);
  const layout = await view.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const rows = [...element.querySelectorAll<HTMLElement>('.line')].filter(
      (row) => /^(x+|palabra)/.test(row.textContent ?? '') && row.getBoundingClientRect().top >= box.top,
    );
    return rows.map((row) => {
      const range = document.createRange();
      range.selectNodeContents(row);
      const text = range.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, textLeft: text.left, textRight: text.right, textTop: text.top, textBottom: text.bottom, right: box.left + element.clientWidth };
    });
  });
  expect(layout.length).toBeGreaterThan(3);
  for (const [i, row] of layout.entries()) {
    // The text is inside the view and inside its own row.
    expect(row.textRight).toBeLessThanOrEqual(row.right + 0.5);
    expect(row.textTop).toBeGreaterThanOrEqual(row.top - 0.5);
    expect(row.textBottom).toBeLessThanOrEqual(row.bottom + 0.5);
    if (i > 0) expect(row.top).toBeGreaterThanOrEqual(layout[i - 1].bottom - 0.5);
  }

  // The oldest lines went past the bound: the first row counts them, the next is the first line held.
  await view.evaluate((element) => (element.scrollTop = 0));
  await expect(lines.first()).toHaveText(/^… \d+ líneas anteriores descartadas$/);
  const dropped = Number(/(\d+)/.exec((await lines.first().textContent()) ?? '')![1]);
  expect(dropped).toBeGreaterThanOrEqual(FLOOD - 100_000);
  await expect(lines.nth(1)).toHaveText(`linea ${dropped + 1}`);
  // Leaving the page and coming back keeps the output.
  await steps.getByRole('link', { name: 'Diff' }).click();
  await steps.getByRole('link', { name: 'Sesión' }).click();
  await view.evaluate((element) => (element.scrollTop = element.scrollHeight));
  await expect(lines.last()).toHaveText(/^palabra\d+( palabra\d+)*$/);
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
  await expect(page.locator('.prompt')).toContainText('/req Issue: TAR-101');
  await page.getByRole('button', { name: 'Generar con Claude Code' }).click();
  await expect(page.getByRole('log')).toContainText(`Proyecto: ${project}`);
  await bothThemes(page, 'req-draft');

  await page.getByRole('link', { name: 'Borrador ADR' }).click();
  await page.getByLabel('Decisión arquitectónica a documentar (opcional)').fill('usar SQLite');
  // The issue the cycle came from names the decision and gives its context.
  await expect(page.locator('.prompt')).toContainText('/adr Sincronizar skills al iniciar la aplicación — usar SQLite');
  await expect(page.locator('.prompt')).toContainText('Contexto de la issue TAR-101:');
  await bothThemes(page, 'adr-draft');

  await page.getByRole('link', { name: 'Requisitos/ADRs' }).click();
  await page.getByRole('link', { name: 'Plantilla de documento' }).click();
  await page.getByLabel('Plantilla').fill('# {{issue_key}}\n');
  await page.getByRole('button', { name: 'Guardar plantilla' }).click();
  await expect(page.locator('.toast')).toHaveText(['Plantilla guardada']);
  expect(readFileSync(join(project, 'docs', 'tarvo-dev-template.md'), 'utf8')).toBe('# {{issue_key}}\n');
  await bothThemes(page, 'doc-template');

  // "Nuevo tarvo" starts a cycle with no issue and an empty form, also from the config page itself.
  const newCycle = page.getByRole('link', { name: 'Nuevo tarvo' });
  await newCycle.click();
  await expect(page).toHaveURL(/\/tarvo\/config$/);
  await expect(page.locator('.cycle-issue')).toHaveText('Tarvo sin issue asociada');
  for (const field of ['Ruta del proyecto *', 'Comando de build', 'Comando de tests', 'Comando de arranque', 'Puerto del servicio'])
    await expect(page.getByLabel(field)).toHaveValue('');
  await path.fill('/otro');
  await page.getByLabel('Comando de build').fill('make');
  await newCycle.click();
  await expect(path).toHaveValue('');
  await expect(page.getByLabel('Comando de build')).toHaveValue('');
}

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
