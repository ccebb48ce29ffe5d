import { Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { JiraService } from '../../core/jira.service';
import { JiraIssue, JiraIssuesPage } from '../../core/jira-records';
import { VnButton } from '../../shared/button/button';
import { VnSearch } from '../../shared/search/search';
import { VnVirtualList, virtualRows } from '../../shared/virtual-list/virtual-rows';
import { epochDate, jiraDate, priorityClass, priorityMarker, statusTone } from './jira-look';
import { OpeningIssues } from './issues-opening';

/** The most issues the native search answers; a page this long may have been cut. */
export const JIRA_PAGE_LIMIT = 50;

const FILTER_BUDGET_MS = 100;

/** The texts a search looks in, in lower case: key, summary and description. */
export function searchTexts(issue: JiraIssue): string[] {
  return [issue.key, issue.summary, issue.description ?? ''].map((text) => (text ?? '').toLowerCase());
}

/**
 * Matches an issue against the search text (already in lower case) and the two selects;
 * `texts` are the issue's `searchTexts` when they were made already.
 */
export function issueMatches(
  issue: JiraIssue,
  query: string,
  project: string,
  type: string,
  texts?: readonly string[],
): boolean {
  if (project !== '' && issue.project !== project) return false;
  if (type !== '' && issue.issue_type !== type) return false;
  if (query === '') return true;
  return (texts ?? searchTexts(issue)).some((text) => text.includes(query));
}

/** The user's open Jira issues, filtered in the page. */
@Component({
  selector: 'app-issues-list',
  imports: [FormsModule, VnButton, VnSearch, VnVirtualList],
  templateUrl: './issues-list.html',
  styleUrls: ['./issue-look.css', './issues-list.css'],
})
export class IssuesListComponent {
  private readonly jira = inject(JiraService);
  private readonly router = inject(Router);

  protected readonly types = ['Story', 'Bug', 'Task', 'Epic'];
  protected readonly marker = priorityMarker;
  protected readonly priorityClass = priorityClass;
  protected readonly statusTone = statusTone;
  protected readonly date = jiraDate;
  protected readonly stamp = epochDate;
  protected readonly limit = JIRA_PAGE_LIMIT;

  readonly issues = signal<JiraIssue[]>([]);
  readonly loading = signal(false);
  readonly lastError = signal<string | null>(null);
  readonly lastUpdated = signal<string | null>(null);
  readonly filterText = signal('');
  readonly projectFilter = signal('');
  readonly typeFilter = signal('');

  selectedProject = '';
  selectedType = '';

  readonly availableProjects = computed(() =>
    [...new Set(this.issues().map((issue) => issue.project))].sort(),
  );

  /**
   * Each issue's search texts, made once per list when the first search needs them rather
   * than on every key.
   */
  private readonly searchable = computed(() => this.issues().map(searchTexts));

  readonly filteredIssues = computed(() => {
    const started = performance.now();
    const query = this.filterText().toLowerCase();
    const project = this.projectFilter();
    const type = this.typeFilter();
    // Nothing to filter by: the list itself, not a copy of every issue.
    if (query === '' && project === '' && type === '') return this.issues();
    const texts = query === '' ? null : this.searchable();
    const kept = this.issues().filter((issue, i) =>
      issueMatches(issue, query, project, type, texts?.[i]),
    );
    const took = performance.now() - started;
    if (took > FILTER_BUDGET_MS) {
      console.warn(`[REQ-0097] filteredIssues tardó ${took.toFixed(1)}ms (umbral: 100ms)`);
    }
    return kept;
  });
  /** Only the issues near the viewport are drawn. */
  protected readonly rows = virtualRows(this.filteredIssues, { rowPx: 100 });

  constructor() {
    const opening = inject(ActivatedRoute).snapshot.data['opening'] as OpeningIssues | undefined;
    void this.loadIssues(opening?.page);
  }

  /** Fetches the list; `started` is a fetch already under way for this opening of the page. */
  async loadIssues(started?: Promise<JiraIssuesPage>): Promise<void> {
    this.loading.set(true);
    this.lastError.set(null);
    try {
      const page = await (started ?? this.jira.fetchIssues());
      this.issues.set(page?.issues ?? []);
      this.lastUpdated.set(page?.fetched_at ?? null);
    } catch (error) {
      this.lastError.set(`No se pudo conectar con Jira: ${failureText(error)}`);
    } finally {
      this.loading.set(false);
    }
  }

  refresh(): Promise<void> {
    return this.loadIssues();
  }

  open(issue: JiraIssue): void {
    void this.router.navigate(['/issue-detail', issue.key]);
  }

  protected openFromKey(event: Event, issue: JiraIssue): void {
    event.preventDefault();
    this.open(issue);
  }
}
