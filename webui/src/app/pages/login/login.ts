import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  inject,
  viewChild,
} from '@angular/core';
import { HttpErrorResponse } from '@angular/common/http';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormControl, ReactiveFormsModule } from '@angular/forms';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';

import { ApiService } from '../../core/api.service';
import { Identity } from '../../core/identity';
import { NotifyService } from '../../core/notify.service';
import { OrgMeta } from '../../core/org-meta';
import { OrgStore } from '../../core/org-store';
import { PermissionsService } from '../../core/permissions.service';
import { VnButton } from '../../shared/button/button';
import { VnIcon } from '../../shared/icon/icon';
import { LoginForm, TOKEN_PREFIX } from './login-form';

/** The record a joined organisation is stored with: the first organisation the identity lists. */
export function orgMetaFrom(identity: Identity, now: Date): OrgMeta {
  const first = identity.orgs![0];
  const scope = text(identity.token?.scope);
  return {
    org_slug: first.slug,
    org_name: text(first.name) || first.slug,
    role: text(first.role) || scope || 'member',
    full_name: identity.fullName,
    scope: scope || 'read',
    added_at: now.toISOString(),
    requires_reauth: false,
  };
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** An identity the login can use: an object with an `orgs` list and a `token` object. */
function usable(identity: unknown): identity is Identity {
  if (!identity || typeof identity !== 'object') return false;
  const { orgs, token } = identity as Identity;
  return Array.isArray(orgs) && !!token && typeof token === 'object';
}

@Component({
  selector: 'app-login',
  imports: [VnButton, VnIcon, ReactiveFormsModule],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './login.html',
  styleUrl: './login.css',
})
export class LoginComponent {
  protected readonly store = inject(OrgStore);
  protected readonly form = inject(LoginForm);
  protected readonly tokenPrefix = inject(TOKEN_PREFIX);
  private readonly api = inject(ApiService);
  private readonly permissions = inject(PermissionsService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);
  private readonly tokenField = viewChild<ElementRef<HTMLInputElement>>('tokenField');
  private left = false;
  /** The token field; the form state outside the page keeps what was typed. */
  protected readonly tokenControl: FormControl<string>;

  constructor() {
    const router = inject(Router);
    const visit = router.currentNavigation() ?? router.lastSuccessfulNavigation();
    this.form.resetUnlessBusy(visit?.id ?? null);
    this.tokenControl = new FormControl(this.form.token(), { nonNullable: true });
    this.tokenControl.valueChanges
      .pipe(takeUntilDestroyed())
      .subscribe((value) => this.typed(value));
    afterNextRender(() => this.tokenField()?.nativeElement.focus());
    inject(DestroyRef).onDestroy(() => (this.left = true));
  }

  protected typed(value: string): void {
    this.form.token.set(value);
    this.form.error.set(null);
  }

  async submit(): Promise<void> {
    const form = this.form;
    if (form.loading()) return;
    const token = form.token().trim();
    if (token === '') {
      form.error.set('Introduce un token Bearer');
      return;
    }
    form.loading.set(true);
    form.error.set(null);
    // The identity request carries the new token; the active slug stays until the join succeeds.
    this.store.useToken(token);
    try {
      let identity: unknown;
      try {
        identity = await firstValueFrom(this.api.me());
      } catch (error) {
        this.fail(
          error instanceof HttpErrorResponse && error.status === 401
            ? 'Token inválido o expirado'
            : 'No se pudo validar el token',
        );
        return;
      }
      if (!usable(identity)) {
        this.fail('No se pudo validar el token');
        return;
      }
      if (identity.orgs!.length === 0) {
        this.fail('El token no tiene ninguna organización asociada.');
        return;
      }
      const meta = orgMetaFrom(identity, new Date());
      try {
        await this.store.addOrUpdate(meta, token);
      } catch {
        this.notify.warning(
          'El secure store del SO no está disponible — el token solo vivirá en memoria de esta sesión.',
        );
        this.store.keepInMemory({ ...meta, requires_reauth: true }, token);
      }
      this.permissions.setIdentity(identity);
      form.token.set('');
      this.tokenControl.setValue('', { emitEvent: false });
      await this.router.navigateByUrl('/mis-orgs');
    } finally {
      form.loading.set(false);
    }
  }

  async returnTo(org: OrgMeta): Promise<void> {
    const form = this.form;
    if (form.loading()) return;
    form.loading.set(true);
    form.error.set(null);
    try {
      await this.store.setActive(org.org_slug);
      if (!this.store.activeToken()) {
        form.error.set('El token no está disponible — vuelve a añadir esta org.');
        return;
      }
      const identity = await firstValueFrom(this.api.me());
      this.permissions.setIdentity(identity);
      await this.router.navigateByUrl('/mis-orgs');
    } catch (error) {
      form.error.set(
        error instanceof HttpErrorResponse && error.status === 401
          ? 'El token de esta org ha caducado.'
          : 'No se pudo activar la org.',
      );
    } finally {
      form.loading.set(false);
    }
  }

  private fail(message: string): void {
    this.store.useToken(null);
    this.form.error.set(message);
  }
}
