import { Component, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';

import { failureText } from '../../core/failure-text';
import { JiraService } from '../../core/jira.service';
import {
  JiraAccountConfig,
  JiraAccountRecord,
  jiraEmailKey,
  jiraTokenKey,
} from '../../core/jira-records';
import { NotifyService } from '../../core/notify.service';
import { SecureStorageService } from '../../core/secure-storage.service';
import { VnButton } from '../../shared/button/button';

export const JIRA_URL_EXAMPLE = 'https://tu-empresa.atlassian.net';
// Something@something.something: enough to catch a missing or half-typed address.
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export interface JiraAccountForm {
  jiraUrl: string;
  authType: string;
  email: string;
  token: string;
}

const startForm = (): JiraAccountForm => ({
  jiraUrl: '',
  authType: 'api-token',
  email: '',
  token: '',
});

/**
 * The Jira accounts: the records live in the native accounts store, the
 * secrets in the credential store under keys this page chooses. A saved
 * account is checked against its Jira site at once, since only a checked
 * account is used by the issue pages.
 */
@Component({
  selector: 'app-jira-config',
  imports: [FormsModule, VnButton],
  templateUrl: './jira-config.html',
  styleUrl: './jira-config.css',
})
export class JiraConfigComponent {
  private readonly jira = inject(JiraService);
  private readonly secrets = inject(SecureStorageService);
  private readonly notify = inject(NotifyService);

  protected readonly urlExample = JIRA_URL_EXAMPLE;

  readonly accounts = signal<JiraAccountConfig[]>([]);
  readonly saving = signal(false);
  readonly editingId = signal<string | null>(null);
  readonly editingToken = signal(false);
  readonly saveError = signal<string | null>(null);
  readonly jiraUrlError = signal<string | null>(null);
  readonly emailError = signal<string | null>(null);
  /** Ids of the accounts whose connection check is under way. */
  readonly checking = signal<ReadonlySet<string>>(new Set());
  /** The last failed check of each account, until its next check. */
  readonly checkErrors = signal<Readonly<Record<string, string>>>({});
  /** The address field was left once. */
  readonly urlLeft = signal(false);

  form: JiraAccountForm = startForm();

  constructor() {
    void this.loadAccounts();
  }

  async loadAccounts(): Promise<void> {
    try {
      this.accounts.set(await this.jira.listAccounts());
    } catch {
      // The list keeps what it showed.
    }
  }

  authTypeLabel(type: string): string {
    return type === 'api-token' ? 'Jira Cloud (API Token)' : 'Jira Server/DC (PAT)';
  }

  validateUrl(text: string): boolean {
    if (text === '') {
      this.jiraUrlError.set('La URL es requerida');
      return false;
    }
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      this.jiraUrlError.set(`Formato de URL inválido. Ejemplo: ${JIRA_URL_EXAMPLE}`);
      return false;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      this.jiraUrlError.set('La URL debe comenzar con http:// o https://');
      return false;
    }
    this.jiraUrlError.set(null);
    return true;
  }

  async saveConfig(): Promise<void> {
    if (this.saving()) return;
    this.saveError.set(null);
    if (!this.validateUrl(this.form.jiraUrl)) return;
    this.emailError.set(null);
    if (this.form.authType === 'api-token' && !EMAIL_SHAPE.test(this.form.email.trim())) {
      this.emailError.set(
        this.form.email.trim() === '' ? 'El email es requerido' : 'Escribe un email válido',
      );
      return;
    }
    const editing = this.editingId();
    if (editing === null && this.form.token === '') {
      this.saveError.set('El token es requerido');
      return;
    }
    this.saving.set(true);
    const id = editing ?? crypto.randomUUID();
    const record: JiraAccountRecord = {
      id,
      jira_url: this.form.jiraUrl.endsWith('/')
        ? this.form.jiraUrl.slice(0, -1)
        : this.form.jiraUrl,
      auth_type: this.form.authType,
    };
    if (this.form.authType === 'api-token') record.email = this.form.email.trim();
    const written: string[] = [];
    let saved = false;
    try {
      // The secrets go first: a record is only stored once what it needs is there.
      if (this.form.token !== '') {
        await this.secrets.saveCredential(jiraTokenKey(id), this.form.token);
        written.push(jiraTokenKey(id));
        if (this.form.authType === 'api-token' && this.form.email !== '') {
          await this.secrets.saveCredential(jiraEmailKey(id), this.form.email);
          written.push(jiraEmailKey(id));
        }
      }
      await this.jira.saveAccount(record);
      saved = true;
      this.notify.info('Configuración Jira guardada');
      this.resetForm();
      await this.loadAccounts();
    } catch (error) {
      this.saveError.set(failureText(error));
      // A new account that was not stored leaves no secrets behind.
      if (editing === null) await this.forget(written);
    } finally {
      this.saving.set(false);
    }
    if (saved) await this.checkConnection(id);
  }

  /** Runs the connection check for one account and shows its outcome. */
  async checkConnection(id: string): Promise<void> {
    if (this.checking().has(id)) return;
    this.checking.update((ids) => new Set(ids).add(id));
    this.checkErrors.update(({ [id]: _, ...rest }) => rest);
    let failure: string | null = null;
    try {
      const check = await this.jira.verifyConnection(id);
      if (check?.ok) {
        this.notify.info(
          check.display_name
            ? `Cuenta Jira conectada: ${check.display_name}`
            : 'Cuenta Jira conectada',
        );
      } else {
        failure = check?.error || 'Error desconocido';
      }
    } catch (error) {
      failure = failureText(error);
    }
    if (failure !== null) {
      const text = failure;
      this.checkErrors.update((errors) => ({ ...errors, [id]: text }));
      this.notify.error(`No se pudo conectar con Jira: ${text}`);
    }
    this.checking.update((ids) => {
      const next = new Set(ids);
      next.delete(id);
      return next;
    });
    await this.loadAccounts();
  }

  editAccount(account: JiraAccountConfig): void {
    this.editingId.set(account.id);
    this.editingToken.set(false);
    this.form = {
      jiraUrl: account.jira_url,
      authType: account.auth_type,
      email: account.email ?? '',
      token: '',
    };
  }

  async deleteAccount(account: JiraAccountConfig): Promise<void> {
    try {
      await this.jira.deleteAccount(account.id);
      await this.secrets.deleteCredential(jiraTokenKey(account.id));
      await this.secrets.deleteCredential(jiraEmailKey(account.id));
    } catch (error) {
      this.notify.error(`Error al eliminar: ${failureText(error)}`);
      // Some steps may have gone through: show what the store holds now.
      await this.loadAccounts();
      return;
    }
    this.accounts.update((accounts) => accounts.filter((item) => item.id !== account.id));
    this.checkErrors.update(({ [account.id]: _, ...rest }) => rest);
    // Saving the edit of an account that is gone would bring it back without its token.
    if (this.editingId() === account.id) this.resetForm();
    this.notify.info('Cuenta Jira eliminada');
  }

  cancelEdit(): void {
    this.resetForm();
  }

  resetForm(): void {
    this.editingId.set(null);
    this.editingToken.set(false);
    this.saveError.set(null);
    this.jiraUrlError.set(null);
    this.urlLeft.set(false);
    this.form = startForm();
  }

  protected accountName(account: JiraAccountConfig): string {
    return account.display_name || account.jira_url;
  }

  /** The ids of the address messages shown, for the field's description. */
  protected urlErrorIds(): string | null {
    const ids = [];
    if (this.jiraUrlError()) ids.push('jira-url-error');
    if (this.urlLeft() && !this.form.jiraUrl) ids.push('jira-url-required');
    return ids.length > 0 ? ids.join(' ') : null;
  }

  protected showsTokenInput(): boolean {
    return this.editingId() === null || this.editingToken();
  }

  private async forget(keys: string[]): Promise<void> {
    for (const key of keys) {
      try {
        await this.secrets.deleteCredential(key);
      } catch {
        // Nothing refers to it.
      }
    }
  }
}
