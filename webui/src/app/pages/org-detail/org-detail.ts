import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormControl, ReactiveFormsModule } from '@angular/forms';
import { ActivatedRoute, RouterLink } from '@angular/router';
import { Observable } from 'rxjs';

import {
  AdminOrg,
  AdminUser,
  OrgMember,
  OrgToken,
  Proposal,
  TreeEntry,
} from '../../core/api-types';
import { ApiService } from '../../core/api.service';
import { BackendUrlService } from '../../core/backend-url.service';
import { ExportService } from '../../core/export.service';
import { NotifyService } from '../../core/notify.service';
import { VnAvatar } from '../../shared/avatar/avatar';
import { VnButton } from '../../shared/button/button';
import { VnConfirmDanger } from '../../shared/confirm-danger/confirm-danger';
import { VnEmpty } from '../../shared/empty/empty';
import { VnListState } from '../../shared/empty/list-state';
import { VnIcon } from '../../shared/icon/icon';
import { VnScopeBadge } from '../../shared/scope-badge/scope-badge';
import { VnSearch } from '../../shared/search/search';
import { VnStatusPill } from '../../shared/status-pill/status-pill';
import { VnMoreActionsCell } from '../../shared/table/more-actions-cell';
import { VnTable } from '../../shared/table/table';
import { TabItem, VnTabs } from '../../shared/tabs/tabs';
import { detailOf } from '../admin/refusals';
import { hostOf } from '../admin/server-host';
import { formatStamp } from '../admin/timestamps';
import { BLOB_FAILED, blobPreviewText, humanSize, lastSegment, treeDepth } from './repo-preview';
import { TokenIssuedDialog } from './token-issued-dialog';

export type OrgTab = 'general' | 'members' | 'tokens' | 'proposals' | 'repo';
const TABS: readonly OrgTab[] = ['general', 'members', 'tokens', 'proposals', 'repo'];

/** Whether the organisation of the address was found, is still being looked for, or is not there. */
export type OrgLookup = 'loading' | 'found' | 'missing' | 'failed';

export interface PendingConfirmation {
  title: string;
  target: string;
  description: string;
  actionLabel: string;
  action: 'archive' | 'revoke';
  tokenId?: string;
}

/** One organisation: its data, members, tokens, proposals and repository. */
@Component({
  selector: 'app-org-detail',
  imports: [
    VnListState,
    ReactiveFormsModule,
    RouterLink,
    TokenIssuedDialog,
    VnAvatar,
    VnButton,
    VnConfirmDanger,
    VnEmpty,
    VnIcon,
    VnMoreActionsCell,
    VnScopeBadge,
    VnSearch,
    VnStatusPill,
    VnTable,
    VnTabs,
  ],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './org-detail.html',
  styleUrl: './org-detail.css',
})
export class OrgDetailComponent {
  private readonly api = inject(ApiService);
  private readonly exporter = inject(ExportService);
  private readonly notify = inject(NotifyService);
  private readonly backend = inject(BackendUrlService);
  private readonly destroyRef = inject(DestroyRef);

  protected readonly formatStamp = formatStamp;
  protected readonly humanSize = humanSize;
  protected readonly lastSegment = lastSegment;
  protected readonly treeDepth = treeDepth;

  readonly slug = signal(inject(ActivatedRoute).snapshot.paramMap.get('slug') ?? '');
  readonly org = signal<AdminOrg | null>(null);
  readonly lookup = signal<OrgLookup>('loading');
  readonly tab = signal<OrgTab>('general');
  readonly members = signal<OrgMember[]>([]);
  readonly tokens = signal<OrgToken[]>([]);
  /** Whether the members and the tokens have come once; before, an empty list means nothing yet. */
  readonly membersAnswered = signal(false);
  readonly tokensAnswered = signal(false);
  readonly proposals = signal<Proposal[]>([]);
  readonly users = signal<AdminUser[]>([]);
  readonly tree = signal<TreeEntry[] | null>(null);
  readonly selectedPath = signal<string | null>(null);
  readonly preview = signal<string | null>(null);
  readonly editing = signal(false);
  readonly saving = signal(false);
  readonly nameField = new FormControl('', { nonNullable: true });
  readonly memberSearch = signal('');
  readonly tokenDialogOpen = signal(false);
  readonly confirmation = signal<PendingConfirmation | null>(null);
  private treeRequested = false;
  private confirming = false;

  protected readonly host = computed(() => hostOf(this.backend.url()));
  protected readonly archived = computed(() => this.org()?.status === 'archived');
  protected readonly monogram = computed(() => this.slug().slice(0, 2).toUpperCase());
  protected readonly tabs = computed<TabItem[]>(() => [
    { id: 'general', label: 'General', icon: 'settings' },
    { id: 'members', label: 'Miembros', icon: 'users', count: this.members().length },
    { id: 'tokens', label: 'Tokens', icon: 'key', count: this.tokens().length },
    { id: 'proposals', label: 'Propuestas', icon: 'inbox', count: this.proposals().length },
    { id: 'repo', label: 'Repositorio', icon: 'git' },
  ]);
  protected readonly tabLabel = computed(
    () => this.tabs().find((tab) => tab.id === this.tab())?.label ?? '',
  );
  readonly shownMembers = computed(() => {
    const needle = this.memberSearch().trim().toLowerCase();
    const users = this.users();
    return this.members()
      .map((member) => ({ ...member, shownEmail: memberEmail(member, users) }))
      .filter(
        (member) =>
          needle === '' ||
          (member.shownEmail ?? '').toLowerCase().includes(needle) ||
          (member.userId ?? '').toLowerCase().includes(needle),
      );
  });

  constructor() {
    this.loadOrg();
    this.load(this.api.listUsers(), (users) => this.users.set(users ?? []));
    this.load(this.api.listMembers(this.slug()), (members) => {
      this.members.set(members ?? []);
      this.membersAnswered.set(true);
    });
    this.loadTokens();
    this.load(this.api.listProposals(this.slug()), (list) => this.proposals.set(list ?? []));
  }

  tokenUser(token: OrgToken): string {
    return this.users().find((user) => user.id === token.userId)?.email || token.userId;
  }

  selectTab(id: string): void {
    if (!(TABS as readonly string[]).includes(id)) return;
    this.tab.set(id as OrgTab);
    if (id === 'repo' && !this.treeRequested) {
      this.treeRequested = true;
      this.load(
        this.api.getTree(this.slug()),
        (tree) => this.tree.set(tree?.entries ?? []),
        () => (this.treeRequested = false),
      );
    }
  }

  selectEntry(entry: TreeEntry): void {
    if (entry.type !== 'blob') return;
    const path = entry.path;
    this.selectedPath.set(path);
    this.preview.set(null);
    this.load(
      this.api.getBlob(this.slug(), path),
      (blob) => {
        if (this.selectedPath() === path) this.preview.set(blobPreviewText(blob));
      },
      () => {
        if (this.selectedPath() === path) this.preview.set(BLOB_FAILED);
      },
    );
  }

  downloadArchive(): void {
    const slug = this.slug();
    this.load(
      this.api.getArchive(slug),
      (data) => this.exporter.saveBlob(data, `${slug}.tar.gz`),
      (error) =>
        this.notify.error(detailOf(error) ?? 'No se pudo descargar el archivo del repositorio.'),
    );
  }

  startEdit(): void {
    this.editing.set(true);
  }

  cancelEdit(): void {
    this.editing.set(false);
    this.nameField.setValue(this.org()?.name ?? '');
  }

  saveName(): void {
    const name = this.nameField.value.trim();
    if (name === '' || this.saving()) return;
    this.saving.set(true);
    this.load(
      this.api.updateOrg(this.slug(), name),
      (org) => {
        if (org) this.org.set(org);
        this.editing.set(false);
        this.saving.set(false);
        this.notify.info('Organización actualizada');
        this.loadOrg();
      },
      (error) => {
        this.saving.set(false);
        this.notify.error(detailOf(error) ?? 'No se pudo actualizar');
      },
    );
  }

  askArchive(): void {
    this.confirmation.set({
      title: 'Archivar organización',
      target: this.slug(),
      description:
        'Soft archive (ADR-0015): el repo permanece intacto y la org puede restaurarse. Sus tokens activos quedan revocados.',
      actionLabel: 'Archivar org',
      action: 'archive',
    });
  }

  askRevoke(token: OrgToken): void {
    this.confirmation.set({
      title: 'Revocar token',
      target: token.id,
      description: 'El token dejará de funcionar inmediatamente. La acción es irreversible.',
      actionLabel: 'Revocar',
      action: 'revoke',
      tokenId: token.id,
    });
  }

  confirm(): void {
    const pending = this.confirmation();
    if (!pending || this.confirming) return;
    this.confirming = true;
    const slug = this.slug();
    const archive = pending.action === 'archive';
    const request = archive
      ? this.api.archiveOrg(slug)
      : this.api.revokeToken(slug, pending.tokenId ?? '');
    this.load(
      request,
      () => {
        this.confirming = false;
        this.confirmation.set(null);
        if (archive) {
          this.notify.info(`Org ${slug} archivada`);
          this.loadOrg();
        } else {
          this.notify.info('Token revocado');
        }
        this.loadTokens();
      },
      (error) => {
        this.confirming = false;
        const fallback = archive
          ? 'No se pudo archivar la organización.'
          : 'No se pudo revocar el token.';
        this.notify.error(detailOf(error) ?? fallback);
      },
    );
  }

  restore(): void {
    this.load(
      this.api.restoreOrg(this.slug()),
      () => {
        this.notify.info('Organización restaurada');
        this.loadOrg();
      },
      (error) => this.notify.error(detailOf(error) ?? 'No se pudo restaurar la organización.'),
    );
  }

  onTokenDialogClosed(issued: boolean): void {
    this.tokenDialogOpen.set(false);
    if (!issued) return;
    this.notify.info('Token emitido');
    this.loadTokens();
  }

  loadOrg(): void {
    this.load(
      this.api.listOrgs(true),
      (orgs) => {
        const org = (orgs ?? []).find((entry) => entry.slug === this.slug()) ?? null;
        this.org.set(org);
        this.lookup.set(org ? 'found' : 'missing');
        if (org && !this.editing()) this.nameField.setValue(org.name);
      },
      () => {
        if (!this.org()) this.lookup.set('failed');
      },
    );
  }

  private loadTokens(): void {
    this.load(this.api.listTokens(this.slug()), (tokens) => {
      this.tokens.set(tokens ?? []);
      this.tokensAnswered.set(true);
    });
  }

  /** Subscribes for as long as the page is open; an answer after it closed is dropped. */
  private load<T>(
    request: Observable<T>,
    next: (value: T) => void,
    failed: (error: unknown) => void = () => undefined,
  ): void {
    request.pipe(takeUntilDestroyed(this.destroyRef)).subscribe({ next, error: failed });
  }
}

/** A member's own e-mail, else that of the user with its id, else none. */
export function memberEmail(member: OrgMember, users: readonly AdminUser[]): string | null {
  if (member.email) return member.email;
  return users.find((user) => user.id === member.userId)?.email || null;
}
