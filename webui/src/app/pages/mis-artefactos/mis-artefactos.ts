import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  computed,
  inject,
  signal,
} from '@angular/core';
import { firstValueFrom } from 'rxjs';

import { failureMessage } from '../../core/failure-text';
import { ApiService } from '../../core/api.service';
import { ClipboardService } from '../../core/clipboard.service';
import { ArtefactsService } from '../../core/orgs/artefacts.service';
import { NotifyService } from '../../core/notify.service';
import { OrgStore } from '../../core/org-store';
import { PermissionsService } from '../../core/permissions.service';
import { VnBadge } from '../../shared/badge/badge';
import { VnButton } from '../../shared/button/button';
import { VnEmpty } from '../../shared/empty/empty';
import { VnIcon } from '../../shared/icon/icon';
import { VnModal } from '../../shared/modal/modal';
import { VnVirtualList, virtualRows } from '../../shared/virtual-list/virtual-rows';
import {
  Artefact,
  Conflict,
  Group,
  MCP_SETTINGS_PATH,
  PendingArtefact,
  Resolution,
  SharedSecrets,
  artefactKey,
  groupArtefacts,
  mcpEntries,
  mergeMcpSettings,
  mergePrompt,
  operationsFor,
  preview,
  sharedSecrets,
} from './share-plan';

type Mode = 'proposal' | 'staging';

interface PendingShare {
  mode: Mode;
  artefacts: PendingArtefact[];
}

const WRITERS = ['WRITE', 'ADMIN', 'SUPERADMIN'];

@Component({
  selector: 'app-mis-artefactos',
  imports: [VnBadge, VnButton, VnEmpty, VnIcon, VnModal, VnVirtualList],
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './mis-artefactos.html',
  styleUrl: './mis-artefactos.css',
})
export class MisArtefactosComponent {
  protected readonly artefactFiles = inject(ArtefactsService);
  protected readonly store = inject(OrgStore);
  private readonly api = inject(ApiService);
  private readonly permissions = inject(PermissionsService);
  private readonly notify = inject(NotifyService);
  private readonly clipboard = inject(ClipboardService);
  private left = false;

  readonly artefacts = signal<Artefact[]>([]);
  readonly selection = signal<ReadonlySet<string>>(new Set());
  readonly scanning = signal(false);
  readonly scanError = signal<string | null>(null);
  readonly sending = signal<Mode | null>(null);
  readonly conflicts = signal<Conflict[]>([]);
  /** Servers whose env or headers values would leave with the share, waiting for the user's word. */
  readonly secrets = signal<SharedSecrets[]>([]);
  private pending: PendingShare | null = null;
  private secretsAnswer: ((share: boolean) => void) | null = null;

  readonly groups = computed<Group[]>(() => groupArtefacts(this.artefacts()));
  /** Each group draws only the rows near the viewport: a folder of thousands of skills stays quick. */
  protected readonly groupRows = computed(() =>
    this.groups().map((group) => ({
      group,
      rows: virtualRows(() => group.artefacts, { rowPx: 37 }),
    })),
  );
  readonly selectedCount = computed(() => this.selection().size);
  readonly mayWrite = computed(() => WRITERS.includes(this.permissions.scope() ?? ''));
  readonly mayAdminister = computed(() => this.permissions.isAdminOrAbove());
  readonly allResolved = computed(() => this.conflicts().every((c) => c.resolution !== null));
  protected readonly keyOf = artefactKey;
  protected readonly preview = preview;

  constructor() {
    inject(DestroyRef).onDestroy(() => {
      this.left = true;
      this.secretsAnswer?.(false);
    });
    if (this.artefactFiles.available) void this.scan();
  }

  async scan(): Promise<void> {
    if (this.scanning()) return;
    this.scanning.set(true);
    this.scanError.set(null);
    this.selection.set(new Set());
    try {
      const answer = await this.artefactFiles.scan();
      if (!this.left) this.artefacts.set(answer?.artefacts ?? []);
    } catch (error) {
      // Outside the desktop the bridge refuses before anything is sent: nothing to show.
      if (this.artefactFiles.available) this.scanError.set(String(error));
    } finally {
      this.scanning.set(false);
    }
  }

  isSelected(artefact: Artefact): boolean {
    return this.selection().has(artefactKey(artefact));
  }

  toggle(artefact: Artefact): void {
    const key = artefactKey(artefact);
    this.selection.update((selection) => {
      const next = new Set(selection);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  }

  allSelected(group: Group): boolean {
    return group.artefacts.every((artefact) => this.isSelected(artefact));
  }

  toggleGroup(group: Group): void {
    const keys = group.artefacts.map(artefactKey);
    const all = this.allSelected(group);
    this.selection.update((selection) => {
      const next = new Set(selection);
      for (const key of keys) {
        if (all) next.delete(key);
        else next.add(key);
      }
      return next;
    });
  }

  async share(mode: Mode): Promise<void> {
    const slug = this.store.activeOrgSlug();
    if (!slug) {
      this.notify.error('Activa una organización primero.');
      return;
    }
    if (this.sending() !== null) return;
    this.sending.set(mode);
    try {
      const selected = this.artefacts().filter((artefact) => this.isSelected(artefact));
      const pending: PendingArtefact[] = [];
      for (const artefact of selected) {
        const files = await this.artefactFiles.readFiles(artefact.category, artefact.name);
        pending.push({ artefact, files: files ?? [] });
      }
      const servers = pending.flatMap((item) =>
        item.artefact.category === 'mcp-server' ? mcpEntries(item.files) : [],
      );
      const secrets = sharedSecrets(servers);
      if (secrets.length > 0 && !(await this.askSecrets(secrets))) {
        this.sending.set(null);
        return;
      }

      const existing = await this.existingPaths(slug);
      const remoteTexts = new Map<string, string | null>();
      const remoteText = async (path: string) => {
        if (!remoteTexts.has(path)) {
          let text: string | null = null;
          try {
            text = await firstValueFrom(this.api.getBlobAsText(slug, path));
          } catch {
            text = null;
          }
          remoteTexts.set(path, text);
        }
        return remoteTexts.get(path)!;
      };

      if (servers.length > 0) await this.mergeServers(pending, servers, existing, remoteText);

      const conflicts: Conflict[] = [];
      for (const { artefact, files } of pending) {
        for (const file of files) {
          if (!existing.has(file.path)) continue;
          const remote = await remoteText(file.path);
          if (remote === null || remote.trim() === file.content.trim()) continue;
          conflicts.push({
            key: artefactKey(artefact),
            path: file.path,
            local: file.content,
            remote,
            resolution: null,
          });
        }
      }
      if (this.left) return;
      this.pending = { mode, artefacts: pending };
      if (conflicts.length > 0) {
        this.sending.set(null);
        this.conflicts.set(conflicts);
        return;
      }
      await this.send(mode, slug, pending, []);
    } catch (error) {
      this.sending.set(null);
      this.notify.error(`Error al preparar artefactos: ${failureMessage(error)}`);
    }
  }

  /**
   * The selected MCP servers become one edit of the organisation's settings
   * file, laid over its current content, so that neither they nor the
   * organisation's other servers overwrite each other.
   */
  private async mergeServers(
    pending: PendingArtefact[],
    servers: Array<[string, unknown]>,
    existing: Set<string>,
    remoteText: (path: string) => Promise<string | null>,
  ): Promise<void> {
    let remote: string | null = null;
    if (existing.has(MCP_SETTINGS_PATH)) {
      remote = await remoteText(MCP_SETTINGS_PATH);
      if (remote === null) throw new Error('no se pudo leer settings.json de la organización');
    }
    const merged = mergeMcpSettings(remote, servers);
    let placed = false;
    for (const item of pending) {
      if (item.artefact.category !== 'mcp-server') continue;
      item.files = placed ? [] : [{ path: MCP_SETTINGS_PATH, content: merged }];
      placed = true;
    }
  }

  private async existingPaths(slug: string): Promise<Set<string>> {
    let tree: unknown;
    try {
      tree = await firstValueFrom(this.api.getOrgTree(slug, 'main'));
    } catch {
      return new Set();
    }
    const paths = (tree as { paths?: unknown } | null)?.paths;
    if (!Array.isArray(paths)) throw new Error('la respuesta del árbol no trae paths');
    return new Set(paths.map((entry: { path?: unknown }) => String(entry?.path)));
  }

  private askSecrets(secrets: SharedSecrets[]): Promise<boolean> {
    this.secrets.set(secrets);
    return new Promise((resolve) => {
      this.secretsAnswer = (share) => {
        this.secretsAnswer = null;
        this.secrets.set([]);
        resolve(share);
      };
    });
  }

  answerSecrets(share: boolean): void {
    this.secretsAnswer?.(share);
  }

  resolve(path: string, resolution: Resolution): void {
    this.conflicts.update((conflicts) =>
      conflicts.map((c) => (c.path === path ? { ...c, resolution } : c)),
    );
  }

  cancelConflicts(): void {
    this.conflicts.set([]);
    this.pending = null;
  }

  async continueWithResolutions(): Promise<void> {
    const pending = this.pending;
    if (!pending || pending.artefacts.length === 0) return;
    const conflicts = this.conflicts();
    this.conflicts.set([]);
    const slug = this.store.activeOrgSlug();
    if (!slug) return;
    this.sending.set(pending.mode);
    await this.send(pending.mode, slug, pending.artefacts, conflicts);
  }

  private async send(
    mode: Mode,
    slug: string,
    pending: PendingArtefact[],
    conflicts: Conflict[],
  ): Promise<void> {
    const operations = operationsFor(pending, conflicts);
    try {
      if (operations.length === 0) {
        this.notify.warning(
          'No hay operaciones para enviar (todos los conflictos fueron omitidos).',
        );
        return;
      }
      if (mode === 'proposal') {
        const title = `Artefactos compartidos: ${pending.map((p) => p.artefact.name).join(', ')}`;
        const answer = await firstValueFrom(this.api.submitProposal(slug, title, operations));
        this.notify.info(
          `Propuesta #${answer?.proposalId} creada — pendiente de aprobación del admin.`,
        );
      } else {
        let count = 0;
        for (const op of operations) {
          await firstValueFrom(this.api.applyStagingOp(slug, op.action, op.path, op.content));
          count++;
        }
        this.notify.info(
          `${count} artefacto(s) añadidos al staging. Recuerda publicar desde el panel de contenido.`,
        );
      }
      if (!this.left) this.selection.set(new Set());
      this.pending = null;
    } catch (error) {
      this.notify.error(`Error al enviar: ${failureMessage(error)}`);
    } finally {
      this.sending.set(null);
    }
  }

  async copyPrompt(conflict: Conflict): Promise<void> {
    const copied = await this.clipboard.copy(
      mergePrompt(conflict.path, conflict.local, conflict.remote),
    );
    if (copied) this.notify.info('Prompt copiado al portapapeles.');
    else this.notify.error('No se pudo copiar al portapapeles.');
  }
}
