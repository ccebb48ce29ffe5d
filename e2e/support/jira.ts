import { join, resolve } from 'node:path';

import { RunningApp, test as appTest } from '../fixtures/app';
import { startAndWaitForLine, stop } from '../fixtures/processes';
import { ipc } from './native';

const BUILD = process.env['TARVO_BUILD_DIR'] ?? join(resolve(__dirname, '..', '..'), 'build');

export type JiraFlavour = 'cloud' | 'server';

/** The credentials each fake site accepts (see tests/fakes/jira_profile.h). */
export const JIRA_CREDENTIALS = {
  cloud: { email: 'ana.garcia@example.com', token: 'ATATT3xFfGF0-cloud-token' },
  server: { token: 'NjM4OTk2-server-pat' },
} as const;

/** A fake Jira site of one flavour, in a process of its own. */
export interface FakeJiraSite {
  url: string;
  flavour: JiraFlavour;
  /** Replaces the site's issues (issue objects as Jira sends them). */
  setIssues(issues: unknown[]): Promise<void>;
  /** Answers one exact path with a fixed response from now on. */
  route(route: { method: string; path: string; status?: number; body?: unknown; headers?: Record<string, string> }): Promise<void>;
  requests(): Promise<Array<{ method: string; path: string; query: string; headers: Record<string, string> }>>;
  stop(): Promise<void>;
}

export async function startFakeJira(flavour: JiraFlavour): Promise<FakeJiraSite> {
  const { child, match } = await startAndWaitForLine(
    join(BUILD, 'tests', 'fakes', 'fake-http-server'),
    ['--port', '0', '--profile', `jira-${flavour}`],
    {},
    /^fake listening on (http:\/\/127\.0\.0\.1:\d+)$/,
  );
  const url = match[1];
  const control = async (path: string, init?: RequestInit) => {
    const response = await fetch(url + path, init);
    if (!response.ok) throw new Error(`fake Jira ${path}: ${response.status} ${await response.text()}`);
    return response;
  };
  return {
    url,
    flavour,
    setIssues: async (issues) => {
      await control('/__fake/jira/issues', { method: 'POST', body: JSON.stringify(issues) });
    },
    route: async (route) => {
      await control('/__fake/routes', { method: 'POST', body: JSON.stringify(route) });
    },
    requests: async () => (await control('/__fake/requests')).json(),
    stop: async () => {
      await stop(child);
    },
  };
}

/** The app's test with a fake site of each flavour, started for each test that asks for one. */
export const testWithJiraSites = appTest.extend<{ cloud: FakeJiraSite; server: FakeJiraSite }>({
  cloud: async ({}, use) => {
    const site = await startFakeJira('cloud');
    await use(site);
    await site.stop();
  },
  server: async ({}, use) => {
    const site = await startFakeJira('server');
    await use(site);
    await site.stop();
  },
});

/** Stores an account with the site's credentials and runs its connection check, as the settings page does. */
export async function connectAccount(app: RunningApp, site: FakeJiraSite, id = `acc-${site.flavour}`) {
  const cloud = site.flavour === 'cloud';
  await ipc(app, 'secure_save_credential', { key: `jira-token-${id}`, value: JIRA_CREDENTIALS[site.flavour].token });
  const config: Record<string, unknown> = { id, jira_url: site.url, auth_type: cloud ? 'api-token' : 'pat' };
  if (cloud) config['email'] = JIRA_CREDENTIALS.cloud.email;
  await ipc(app, 'jira_save_account_config', { config });
  const check = await ipc<{ ok: boolean }>(app, 'verify_jira_connection', { accountId: id });
  if (!check.ok) throw new Error(`connection check failed: ${JSON.stringify(check)}`);
  return id;
}

/** A minimal issue object as Jira sends it, with the fields the pages read. */
export function jiraIssue(key: string, fields: Record<string, unknown> = {}) {
  return {
    id: String(10000 + Number(key.split('-')[1] ?? 0)),
    key,
    fields: {
      summary: `Resumen de ${key}`,
      status: { name: 'To Do', statusCategory: { key: 'new' } },
      priority: { name: 'Medium' },
      issuetype: { name: 'Task' },
      project: { key: key.split('-')[0], name: 'Proyecto' },
      assignee: { displayName: 'Ana García' },
      reporter: { displayName: 'Luis Romero' },
      updated: '2026-12-01T09:30:12.000+0100',
      description: null,
      labels: [],
      comment: { comments: [], total: 0, maxResults: 0, startAt: 0 },
      customfield_10020: null,
      ...fields,
    },
  };
}
