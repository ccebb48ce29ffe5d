import { Component, DestroyRef, computed, inject, signal } from '@angular/core';
import { NgTemplateOutlet } from '@angular/common';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { NavigationEnd, Router, RouterLink, RouterLinkActive, RouterOutlet } from '@angular/router';
import { filter } from 'rxjs';

import { AppInfoService } from './core/app-info.service';
import { CycleContext } from './core/cycle-context';
import { LoadingService } from './core/loading.service';
import { OrgMeta } from './core/org-meta';
import { OrgStore } from './core/org-store';
import { CAPABILITY_CHECKS, PermissionsService } from './core/permissions.service';
import { ThemeService } from './core/theme.service';
import { VnAvatar } from './shared/avatar/avatar';
import { VnButton } from './shared/button/button';
import { VnIcon } from './shared/icon/icon';
import { VnMenu } from './shared/menu/menu';
import { VnToasts } from './shared/toasts/toasts';
import { Crumb, crumbsFor } from './shell/breadcrumbs';
import { CycleSteps, isCycleUrl } from './shell/cycle-steps';
import { ADMIN_ITEMS, NavItem, PERSONAL_ITEMS, TARVO_ITEMS } from './shell/nav-items';

const ADMIN_AREAS = ['/dashboard', '/orgs', '/users', '/audit'];

/**
 * The shell around the pages: sidebar with organisation switcher and
 * navigation, top bar with breadcrumbs, theme and logout, loading bar and
 * toasts. Logged out, only the routed page and the toasts show.
 */
@Component({
  selector: 'app-root',
  imports: [
    CycleSteps,
    NgTemplateOutlet,
    RouterOutlet,
    RouterLink,
    RouterLinkActive,
    VnAvatar,
    VnButton,
    VnIcon,
    VnMenu,
    VnToasts,
  ],
  templateUrl: './app.html',
})
export class App {
  protected readonly store = inject(OrgStore);
  protected readonly permissions = inject(PermissionsService);
  protected readonly theme = inject(ThemeService);
  protected readonly loading = inject(LoadingService);
  private readonly appInfo = inject(AppInfoService);
  private readonly router = inject(Router);
  private readonly cycle = inject(CycleContext);
  /** Whether the page shown is one of the cycle's, which carry the step bar. */
  protected readonly inCycle = signal(false);

  protected readonly tarvoItems = TARVO_ITEMS;
  protected readonly personalItems = PERSONAL_ITEMS;
  protected readonly downloadUrl = this.appInfo.downloadUrl;

  readonly appVersion = this.appInfo.version;
  readonly updateAvailable = this.appInfo.updateAvailable;
  readonly orgPickerOpen = signal(false);
  readonly crumbs = signal<Crumb[]>([{ label: 'Tarvo Dev', href: '/' }]);
  readonly isLoggedIn = this.store.isLoggedIn;
  readonly adminItems = computed(() => {
    if (!this.permissions.isAdminOrAbove()) return [];
    return ADMIN_ITEMS.filter(
      (item) => !item.capability || CAPABILITY_CHECKS[item.capability]?.(this.permissions),
    );
  });

  constructor() {
    void this.appInfo.loadVersion();
    void this.appInfo.checkForUpdates();
    this.buildCrumbs();
    this.router.events
      .pipe(
        filter((event) => event instanceof NavigationEnd),
        takeUntilDestroyed(inject(DestroyRef)),
      )
      .subscribe(() => this.buildCrumbs());
  }

  async switchTo(org: OrgMeta): Promise<void> {
    this.orgPickerOpen.set(false);
    if (org.org_slug === this.store.activeOrgSlug()) return;
    await this.store.setActive(org.org_slug);
    await this.permissions.load();
    this.ensureRouteAllowed();
  }

  addOrg(): void {
    this.orgPickerOpen.set(false);
    void this.router.navigateByUrl('/login');
  }

  async logout(): Promise<void> {
    await this.store.logoutCurrent();
    this.permissions.forget();
    if (this.store.orgs().length === 0) {
      await this.router.navigateByUrl('/login');
      return;
    }
    await this.permissions.load();
    this.ensureRouteAllowed();
    await this.router.navigateByUrl('/mis-orgs');
  }

  ensureRouteAllowed(): void {
    const path = this.router.url.split('?')[0];
    if (ADMIN_AREAS.some((area) => path.startsWith(area)) && !this.permissions.isAdminOrAbove()) {
      void this.router.navigateByUrl('/mis-orgs');
    }
  }

  toggleTheme(): void {
    this.theme.setChoice(this.theme.effective() === 'dark' ? 'light' : 'dark');
  }

  scopeLabel(): string {
    return this.permissions.scope() ?? '';
  }

  buildCrumbs(): void {
    this.crumbs.set(crumbsFor(this.router.url));
    this.inCycle.set(isCycleUrl(this.router.url));
  }

  /** A sidebar item that starts a new cycle forgets the one walked before. */
  openItem(item: NavItem): void {
    if (item.newCycle) this.cycle.reset();
  }
}
