import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { DatePipe } from '@angular/common';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormControl, ReactiveFormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { Observable, Subject, firstValueFrom, takeUntil } from 'rxjs';

import { ApiService } from '../../core/api.service';
import { failureText } from '../../core/failure-text';
import { MyToken } from '../../core/api-types';
import { removeSession } from '../../core/browser-storage';
import { SESSION_TOKEN_STORAGE } from '../../core/http/error.interceptor';
import { Identity } from '../../core/identity';
import { NotifyService } from '../../core/notify.service';
import { OrgStore } from '../../core/org-store';
import { PermissionsService } from '../../core/permissions.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnBadge } from '../../shared/badge/badge';
import { VnButton } from '../../shared/button/button';
import { VnConfirmDanger } from '../../shared/confirm-danger/confirm-danger';
import { VnEmpty } from '../../shared/empty/empty';
import { VnListState } from '../../shared/empty/list-state';
import { VnIcon } from '../../shared/icon/icon';
import { VnScopeBadge } from '../../shared/scope-badge/scope-badge';
import { VnTable } from '../../shared/table/table';
import { TabItem, VnTabs } from '../../shared/tabs/tabs';

interface PendingConfirm {
  title: string;
  target: string;
  description: string;
  actionLabel: string;
  action: 'revoke' | 'logout';
  tokenId?: string;
}

const TAB_IDS = ['info', 'tokens'];

@Component({
  selector: 'app-profile',
  imports: [
    VnListState,
    ReactiveFormsModule,
    DatePipe,
    VnAvatar,
    VnBadge,
    VnButton,
    VnConfirmDanger,
    VnEmpty,
    VnIcon,
    VnScopeBadge,
    VnTable,
    VnTabs,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './profile.html',
  styleUrl: './profile.css',
})
export class ProfileComponent {
  private readonly api = inject(ApiService);
  private readonly permissions = inject(PermissionsService);
  private readonly store = inject(OrgStore);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private readonly destroyRef = inject(DestroyRef);
  /** Answers that arrive after the page is left are dropped. */
  private readonly left = new Subject<void>();

  readonly identity = signal<Identity | null>(null);
  readonly tokens = signal<MyToken[]>([]);
  readonly tokensAnswered = signal(false);
  readonly tab = signal('info');
  readonly editing = signal(false);
  readonly saving = signal(false);
  readonly confirm = signal<PendingConfirm | null>(null);
  readonly nameField = new FormControl('', { nonNullable: true });

  readonly tabs = computed<TabItem[]>(() => [
    { id: 'info', label: 'Información', icon: 'user' },
    { id: 'tokens', label: 'Mis tokens', icon: 'key', count: this.tokens().length },
  ]);
  readonly scope = computed(() => this.identity()?.token?.scope ?? '');

  constructor() {
    this.destroyRef.onDestroy(() => {
      this.left.next();
      this.left.complete();
    });
    this.api
      .me()
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (identity) => {
          this.identity.set(identity);
          this.nameField.setValue(identity?.fullName ?? '');
          this.permissions.setIdentity(identity);
          this.loadTokens();
        },
        // The page stays empty; the interceptors have said why.
        error: () => undefined,
      });
  }

  selectTab(id: string): void {
    if (TAB_IDS.includes(id)) this.tab.set(id);
  }

  startEditing(): void {
    this.editing.set(true);
  }

  cancelEditing(): void {
    this.editing.set(false);
    this.nameField.setValue(this.identity()?.fullName ?? '');
  }

  save(): void {
    if (this.saving()) return;
    this.saving.set(true);
    this.api
      .updateMe(this.nameField.value.trim())
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (identity) => {
          this.identity.set(identity);
          this.permissions.setIdentity(identity);
          this.editing.set(false);
          this.saving.set(false);
          this.notify.info('Perfil actualizado');
        },
        error: () => {
          this.saving.set(false);
          this.notify.error('No se pudo actualizar');
        },
      });
  }

  askRevoke(token: MyToken): void {
    this.confirm.set({
      title: 'Revocar token',
      target: token.id,
      description: token.currentSession
        ? 'Vas a revocar el token de tu sesión actual. La aplicación cerrará sesión.'
        : `El token en ${token.orgSlug} dejará de funcionar inmediatamente.`,
      actionLabel: 'Revocar token',
      action: 'revoke',
      tokenId: token.id,
    });
  }

  askLogout(): void {
    const identity = this.identity();
    if (!identity) return;
    this.confirm.set({
      title: 'Cerrar sesión global',
      target: identity.email,
      description:
        'Revoca el token con el que estás logueado. Tendrás que pedir uno nuevo al admin.',
      actionLabel: 'Cerrar sesión',
      action: 'logout',
    });
  }

  async confirmed(): Promise<void> {
    const pending = this.confirm();
    if (!pending) return;
    if (pending.action === 'revoke') {
      const id = pending.tokenId!;
      if (!(await this.revoke(id))) return;
      this.confirm.set(null);
      const wasCurrent = this.tokens().find((token) => token.id === id)?.currentSession === true;
      if (wasCurrent) {
        await this.logout();
      } else {
        this.notify.info('Token revocado');
        this.loadTokens();
      }
      return;
    }
    const current = this.tokens().find((token) => token.currentSession === true);
    if (current && !(await this.revoke(current.id))) return;
    this.confirm.set(null);
    await this.logout();
  }

  /** True when the platform revoked it; a refusal is said and keeps the confirmation open. */
  private async revoke(id: string): Promise<boolean> {
    try {
      return (await this.untilLeft(this.api.revokeMyToken(id))) !== LEFT;
    } catch (error) {
      this.notify.error(`No se pudo revocar el token: ${failureText(error)}`);
      return false;
    }
  }

  /**
   * Ends the session on this client: the session key, the identity and the
   * active token go, so the shell does not stay signed in on a token that may
   * have just been revoked. The organisation stays stored.
   */
  private async logout(): Promise<void> {
    removeSession(SESSION_TOKEN_STORAGE);
    this.permissions.setIdentity(null);
    this.store.useToken(null);
    await this.router.navigateByUrl('/login');
  }

  private loadTokens(): void {
    this.api
      .myTokens()
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (tokens) => {
          this.tokens.set(Array.isArray(tokens) ? tokens : []);
          this.tokensAnswered.set(true);
        },
        error: () => undefined,
      });
  }

  private untilLeft<T>(request: Observable<T>): Promise<T> {
    return firstValueFrom(request.pipe(takeUntil(this.left)), { defaultValue: LEFT as T });
  }
}

const LEFT = Symbol('left');
