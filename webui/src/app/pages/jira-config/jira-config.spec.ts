import { ComponentFixture, TestBed } from '@angular/core/testing';

import { JiraAccountConfig } from '../../core/jira-records';
import { ToastService } from '../../core/toast.service';
import { FakeBridge } from '../../testing/fake-bridge';
import { JiraConfigComponent } from './jira-config';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const cloud: JiraAccountConfig = {
  id: 'a1',
  jira_url: 'https://acme.atlassian.net',
  auth_type: 'api-token',
  email: 'ana@acme.com',
  display_name: 'Ana García',
  connected: true,
};
const server: JiraAccountConfig = {
  id: 'b2',
  jira_url: 'https://jira.acme.org',
  auth_type: 'pat',
  connected: false,
};

/** A native side whose accounts file and credential store live in memory. */
function nativeSide(accounts: JiraAccountConfig[] = []) {
  const state = { accounts: [...accounts], secrets: new Map<string, string>() };
  const bridge = new FakeBridge()
    .answer('jira_list_accounts', () => state.accounts.map((a) => ({ ...a })))
    .answer('jira_save_account_config', (args) => {
      const config = args?.['config'] as JiraAccountConfig;
      const stored = { connected: false, ...config };
      const at = state.accounts.findIndex((a) => a.id === config.id);
      if (at >= 0) state.accounts[at] = stored;
      else state.accounts.push(stored);
      return null;
    })
    .answer('jira_delete_account', (args) => {
      state.accounts = state.accounts.filter((a) => a.id !== args?.['id']);
      return null;
    })
    .answer('secure_save_credential', (args) => {
      state.secrets.set(String(args?.['key']), String(args?.['value']));
      return null;
    })
    .answer('secure_delete_credential', (args) => {
      state.secrets.delete(String(args?.['key']));
      return null;
    })
    .answer('verify_jira_connection', (args) => {
      const account = state.accounts.find((a) => a.id === args?.['accountId']);
      if (!account) throw `Account '${String(args?.['accountId'])}' not found`;
      if (!state.secrets.has(`jira-token-${account.id}`)) throw 'No token found in keystore';
      account.connected = true;
      account.display_name = 'Ana García';
      return { ok: true, display_name: 'Ana García', error: null };
    });
  return { bridge, state };
}

describe('JiraConfigComponent', () => {
  let bridge: FakeBridge;
  let fixture: ComponentFixture<JiraConfigComponent>;
  let page: JiraConfigComponent;

  async function open(given: FakeBridge) {
    bridge = given;
    TestBed.configureTestingModule({ providers: [bridge.provider()] });
    fixture = TestBed.createComponent(JiraConfigComponent);
    page = fixture.componentInstance;
    await settle();
  }

  async function settle() {
    for (let i = 0; i < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve));
      fixture.detectChanges();
      await fixture.whenStable();
    }
  }

  const el = () => fixture.nativeElement as HTMLElement;
  const text = (selector: string) =>
    el().querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const toasts = () =>
    TestBed.inject(ToastService)
      .list()
      .map((t) => `${t.kind}: ${t.message}`);
  const argsOf = (command: string) =>
    bridge.calls.filter((c) => c.command === command).map((c) => c.args);

  async function type(selector: string, value: string) {
    const field = el().querySelector(selector) as HTMLInputElement | HTMLSelectElement;
    field.value = value;
    field.dispatchEvent(new Event(field instanceof HTMLSelectElement ? 'change' : 'input'));
    await settle();
  }

  async function submit() {
    (el().querySelector('form') as HTMLFormElement).dispatchEvent(new Event('submit'));
    await settle();
  }

  afterEach(() => {
    // The secret never comes back into the interface.
    expect(bridge.commands()).not.toContain('secure_get_credential');
  });

  it('with no accounts shows the header and the creation form only', async () => {
    await open(nativeSide().bridge);
    expect(text('h1')).toBe('Configuración Jira');
    expect(text('.page-header__sub')).toBe('Conecta tu cuenta Jira para gestionar issues');
    expect(el().querySelector('.jira-accounts')).toBeNull();
    expect(text('#jira-form-title')).toBe('Nueva cuenta Jira');
    const token = el().querySelector('#jira-token') as HTMLInputElement;
    expect(token.type).toBe('password');
    expect(token.autocomplete).toBe('new-password');
    expect(token.required).toBe(true);
    expect(text('label[for=jira-token]')).toBe('API Token *');
    await type('#jira-auth-type', 'pat');
    expect(el().querySelector('#jira-email')).toBeNull();
    expect(text('label[for=jira-token]')).toBe('Personal Access Token (PAT) *');
  });

  it('lists each account with its name, address, type and connection badge', async () => {
    await open(nativeSide([cloud, server]).bridge);
    const rows = Array.from(el().querySelectorAll('.jira-account')).map((row) =>
      row.textContent!.replace(/\s+/g, ' ').trim(),
    );
    expect(rows).toEqual([
      'Ana García https://acme.atlassian.net · Jira Cloud (API Token) Conectada Probar conexión Editar Eliminar',
      'https://jira.acme.org https://jira.acme.org · Jira Server/DC (PAT) Sin verificar Probar conexión Editar Eliminar',
    ]);
  });

  it.each([
    ['', 'La URL es requerida'],
    ['jira.acme.org', 'Formato de URL inválido. Ejemplo: https://tu-empresa.atlassian.net'],
    ['ftp://jira.acme.org', 'La URL debe comenzar con http:// o https://'],
  ])('the address %j is refused with %j and nothing is sent', async (address, message) => {
    await open(nativeSide().bridge);
    await type('#jira-url', address);
    await type('#jira-token', 'tok');
    await submit();
    expect(text('#jira-url-error')).toBe(message);
    expect(el().querySelector('#jira-url')!.getAttribute('aria-invalid')).toBe('true');
    expect(bridge.commands()).toEqual(['jira_list_accounts']);
  });

  it('shows "URL requerida" once the empty address field was left', async () => {
    await open(nativeSide().bridge);
    expect(text('#jira-url-required')).toBeNull();
    el().querySelector('#jira-url')!.dispatchEvent(new Event('blur'));
    await settle();
    expect(text('#jira-url-required')).toBe('URL requerida');
  });

  it('creating without a token asks for one and sends nothing', async () => {
    await open(nativeSide().bridge);
    await type('#jira-url', 'https://acme.atlassian.net');
    await type('#jira-email', 'ana@acme.com');
    await submit();
    expect(text('.jira-form__error')).toBe('El token es requerido');
    expect(bridge.commands()).toEqual(['jira_list_accounts']);
  });

  it('a new Cloud account stores its secrets, then its record, then is checked and shown connected', async () => {
    const { bridge: given, state } = nativeSide();
    await open(given);
    await type('#jira-url', 'https://acme.atlassian.net/');
    await type('#jira-email', 'ana@acme.com');
    await type('#jira-token', 'secret-token');
    await submit();

    const [config] = argsOf('jira_save_account_config').map(
      (a) => a?.['config'] as JiraAccountConfig,
    );
    expect(config.id).toMatch(UUID);
    expect(config).toEqual({
      id: config.id,
      jira_url: 'https://acme.atlassian.net',
      auth_type: 'api-token',
      email: 'ana@acme.com',
    });
    expect(
      bridge.calls.map((c) => [c.command, c.args?.['key'] ?? c.args?.['accountId'] ?? null]),
    ).toEqual([
      ['jira_list_accounts', null],
      ['secure_save_credential', `jira-token-${config.id}`],
      ['secure_save_credential', `jira-email-${config.id}`],
      ['jira_save_account_config', null],
      ['jira_list_accounts', null],
      ['verify_jira_connection', config.id],
      ['jira_list_accounts', null],
    ]);
    expect(state.secrets.get(`jira-token-${config.id}`)).toBe('secret-token');
    expect(state.secrets.get(`jira-email-${config.id}`)).toBe('ana@acme.com');
    expect(toasts()).toEqual([
      'info: Configuración Jira guardada',
      'info: Cuenta Jira conectada: Ana García',
    ]);
    expect(text('.jira-account')).toContain('Ana García');
    expect(text('.jira-badge')).toBe('Conectada');
    // Back to an empty creation form.
    expect(page.form).toEqual({ jiraUrl: '', authType: 'api-token', email: '', token: '' });
    expect((el().querySelector('#jira-token') as HTMLInputElement).value).toBe('');
    expect(text('#jira-form-title')).toBe('Nueva cuenta Jira');
  });

  it.each([
    [
      'a Server account has no e-mail key and no e-mail secret',
      'pat',
      'ana@acme.com',
      'https://jira.acme.org//',
      'https://jira.acme.org/',
      undefined,
    ],
  ])('%s', async (_, authType, email, address, storedAddress, storedEmail) => {
    const { bridge: given, state } = nativeSide();
    await open(given);
    await type('#jira-url', address);
    await type('#jira-email', email);
    await type('#jira-auth-type', authType);
    await type('#jira-token', 'tok');
    await submit();
    const config = argsOf('jira_save_account_config')[0]?.['config'] as Record<string, unknown>;
    expect(config['jira_url']).toBe(storedAddress);
    expect(config['auth_type']).toBe(authType);
    expect('email' in config).toBe(storedEmail !== undefined);
    expect(config['email']).toBe(storedEmail);
    expect([...state.secrets.keys()]).toEqual([`jira-token-${String(config['id'])}`]);
  });

  it.each([
    ['', 'El email es requerido'],
    ['   ', 'El email es requerido'],
    ['ana', 'Escribe un email válido'],
    ['ana@acme', 'Escribe un email válido'],
  ])(
    'a Cloud account with the e-mail "%s" is refused before anything is written',
    async (email, error) => {
      const { bridge: given, state } = nativeSide();
      await open(given);
      await type('#jira-url', 'https://acme.atlassian.net');
      await type('#jira-email', email);
      await type('#jira-token', 'tok');
      await submit();
      expect(text('#jira-email-error')).toBe(error);
      expect(el().querySelector('#jira-email')!.getAttribute('aria-invalid')).toBe('true');
      expect(bridge.commands()).toEqual(['jira_list_accounts']);
      expect(state.secrets.size).toBe(0);
    },
  );

  it('editing without a new token writes no secret, sends the new e-mail and checks the account again', async () => {
    const { bridge: given, state } = nativeSide([{ ...cloud }]);
    state.secrets.set('jira-token-a1', 'kept');
    await open(given);
    (el().querySelectorAll('.jira-account__actions button')[1] as HTMLButtonElement).click();
    await settle();
    expect(text('#jira-form-title')).toBe('Editar cuenta Jira');
    expect(el().querySelector('#jira-token')).toBeNull();
    expect(text('.jira-form__token-kept')).toBe('Configurado Cambiar token');
    expect((el().querySelector('#jira-url') as HTMLInputElement).value).toBe(
      'https://acme.atlassian.net',
    );

    await type('#jira-email', 'ana.garcia@acme.com');
    await submit();

    expect(argsOf('secure_save_credential')).toEqual([]);
    expect(argsOf('jira_save_account_config')).toEqual([
      {
        config: {
          id: 'a1',
          jira_url: 'https://acme.atlassian.net',
          auth_type: 'api-token',
          email: 'ana.garcia@acme.com',
        },
      },
    ]);
    expect(argsOf('verify_jira_connection')).toEqual([{ accountId: 'a1' }]);
    expect(state.secrets.get('jira-token-a1')).toBe('kept');
    expect(state.accounts[0].connected).toBe(true);
    expect(text('#jira-form-title')).toBe('Nueva cuenta Jira');
  });

  it('"Cambiar token" while editing shows an optional token field whose value replaces the stored one', async () => {
    const { bridge: given, state } = nativeSide([{ ...server }]);
    await open(given);
    page.editAccount(server);
    await settle();
    (el().querySelector('.jira-form__change-token') as HTMLButtonElement).click();
    await settle();
    const token = el().querySelector('#jira-token') as HTMLInputElement;
    expect(token.required).toBe(false);
    expect(token.value).toBe('');
    await type('#jira-token', 'new-pat');
    await submit();
    expect(state.secrets.get('jira-token-b2')).toBe('new-pat');
    expect(state.secrets.has('jira-email-b2')).toBe(false);
  });

  it('"Cancelar" ends the edit and empties the form', async () => {
    await open(nativeSide([cloud]).bridge);
    page.editAccount(cloud);
    page.saveError.set('x');
    await settle();
    const cancel = Array.from(el().querySelectorAll('.jira-form__actions button')).find((b) =>
      b.textContent!.includes('Cancelar'),
    );
    (cancel as HTMLButtonElement).click();
    await settle();
    expect(page.editingId()).toBeNull();
    expect(page.saveError()).toBeNull();
    expect(page.form.jiraUrl).toBe('');
    expect(el().querySelector('.jira-form__actions')!.textContent).not.toContain('Cancelar');
  });

  it('a failed token write stores no record and keeps the form as typed', async () => {
    const { bridge: given, state } = nativeSide();
    given.fail('secure_save_credential', 'keyring write: The name is not activatable');
    await open(given);
    await type('#jira-url', 'https://acme.atlassian.net');
    await type('#jira-email', 'ana@acme.com');
    await type('#jira-token', 'tok');
    await submit();
    expect(text('.jira-form__error')).toBe('keyring write: The name is not activatable');
    expect(bridge.commands()).not.toContain('jira_save_account_config');
    expect(state.accounts).toEqual([]);
    expect(page.form.token).toBe('tok');
    expect(page.saving()).toBe(false);
    expect((el().querySelector('button[type=submit]') as HTMLButtonElement).disabled).toBe(false);
  });

  it('a new account whose record cannot be stored leaves no secrets behind', async () => {
    const { bridge: given, state } = nativeSide();
    given.fail('jira_save_account_config', 'create dir: Permission denied (os error 13)');
    await open(given);
    await type('#jira-url', 'https://acme.atlassian.net');
    await type('#jira-email', 'ana@acme.com');
    await type('#jira-token', 'tok');
    await submit();
    expect(text('.jira-form__error')).toBe('create dir: Permission denied (os error 13)');
    expect(state.secrets.size).toBe(0);
    expect(bridge.commands()).not.toContain('verify_jira_connection');
    expect(toasts()).toEqual([]);
  });

  it.each([
    [
      'answers a failed check',
      (b: FakeBridge) =>
        b.answer('verify_jira_connection', {
          ok: false,
          display_name: null,
          error: 'Credenciales inválidas (401 Unauthorized)',
        }),
      'Credenciales inválidas (401 Unauthorized)',
    ],
    [
      'fails',
      (b: FakeBridge) => b.fail('verify_jira_connection', 'No token found in keystore'),
      'No token found in keystore',
    ],
  ])(
    'when the connection check %s, the account shows the failure and stays unverified',
    async (_, arrange, message) => {
      const { bridge: given } = nativeSide();
      arrange(given);
      await open(given);
      await type('#jira-url', 'https://acme.atlassian.net');
      await type('#jira-email', 'ana@acme.com');
      await type('#jira-token', 'wrong');
      await submit();
      expect(toasts()).toEqual([
        'info: Configuración Jira guardada',
        `danger: No se pudo conectar con Jira: ${message}`,
      ]);
      expect(text('.jira-account__error')).toBe(message);
      expect(text('.jira-badge')).toBe('Sin verificar');
    },
  );

  it('"Probar conexión" checks one row again, busy while it runs, and clears its last failure', async () => {
    const { bridge: given, state } = nativeSide([{ ...server }]);
    state.secrets.set('jira-token-b2', 'pat');
    let answer!: (value: unknown) => void;
    given.answer('verify_jira_connection', () => new Promise((resolve) => (answer = resolve)));
    await open(given);
    page.checkErrors.set({ b2: 'Timeout de conexión (10s)' });
    const check = el().querySelector('.jira-account__actions button') as HTMLButtonElement;
    check.click();
    await settle();
    expect(check.textContent!.trim()).toBe('Verificando…');
    expect(check.disabled).toBe(true);
    expect(el().querySelector('.jira-account')!.getAttribute('aria-busy')).toBe('true');
    expect(el().querySelector('.jira-account__error')).toBeNull();

    state.accounts[0].connected = true;
    answer({ ok: true, display_name: null, error: null });
    await settle();
    expect(check.textContent!.trim()).toBe('Probar conexión');
    expect(text('.jira-badge')).toBe('Conectada');
    expect(toasts()).toEqual(['info: Cuenta Jira conectada']);
  });

  it('deleting removes the record, then both secrets, and the row', async () => {
    const { bridge: given, state } = nativeSide([cloud, server]);
    state.secrets.set('jira-token-b2', 'pat');
    await open(given);
    (
      el().querySelectorAll('.jira-account')[1].querySelector('.btn--danger') as HTMLButtonElement
    ).click();
    await settle();
    expect(
      bridge.calls.slice(1).map((c) => [c.command, c.args?.['id'] ?? c.args?.['key']]),
    ).toEqual([
      ['jira_delete_account', 'b2'],
      ['secure_delete_credential', 'jira-token-b2'],
      ['secure_delete_credential', 'jira-email-b2'],
    ]);
    expect(el().querySelectorAll('.jira-account').length).toBe(1);
    expect(state.secrets.size).toBe(0);
    expect(toasts()).toEqual(['info: Cuenta Jira eliminada']);
  });

  it('a delete that fails part-way says so and shows the list as stored', async () => {
    const { bridge: given } = nativeSide([cloud, server]);
    given.fail('secure_delete_credential', 'keyring delete: locked collection');
    await open(given);
    (el().querySelector('.jira-account .btn--danger') as HTMLButtonElement).click();
    await settle();
    expect(toasts()).toEqual(['danger: Error al eliminar: keyring delete: locked collection']);
    expect(bridge.commands().at(-1)).toBe('jira_list_accounts');
    // The record itself went: the reloaded list no longer holds it.
    expect(el().querySelectorAll('.jira-account').length).toBe(1);
  });

  it('deleting the account being edited ends the edit', async () => {
    await open(nativeSide([cloud]).bridge);
    page.editAccount(cloud);
    await page.deleteAccount(cloud);
    expect(page.editingId()).toBeNull();
  });

  it('while saving the submit button is disabled and reads "Guardando…"', async () => {
    const { bridge: given } = nativeSide();
    let release!: () => void;
    given.answer(
      'jira_save_account_config',
      () => new Promise<null>((resolve) => (release = () => resolve(null))),
    );
    await open(given);
    await type('#jira-url', 'https://acme.atlassian.net');
    await type('#jira-email', 'ana@acme.com');
    await type('#jira-token', 'tok');
    await submit();
    const button = el().querySelector('button[type=submit]') as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.textContent!.trim()).toBe('Guardando…');
    expect(el().querySelector('form')!.getAttribute('aria-busy')).toBe('true');
    release();
    await settle();
    expect(button.textContent!.trim()).toBe('Guardar configuración');
  });

  it('a list that cannot be read leaves the rows as they were', async () => {
    const { bridge: given } = nativeSide([cloud]);
    await open(given);
    given.fail('jira_list_accounts', 'boom');
    await page.loadAccounts();
    expect(page.accounts().map((a) => a.id)).toEqual(['a1']);
  });
});
