import { Component, DestroyRef, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { ActivatedRoute, Router } from '@angular/router';

import { failureText } from '../../core/failure-text';
import { JiraService } from '../../core/jira.service';
import { JiraIssueDetail } from '../../core/jira-records';
import { NotifyService } from '../../core/notify.service';
import { VnButton } from '../../shared/button/button';
import { jiraDate, priorityClass, statusTone } from './jira-look';

/** One Jira issue with its last comments, by the key in the address or a quick search. */
@Component({
  selector: 'app-issue-detail',
  imports: [FormsModule, VnButton],
  templateUrl: './issue-detail.html',
  styleUrls: ['./issue-look.css', './issue-detail.css'],
})
export class IssueDetailComponent {
  private readonly jira = inject(JiraService);
  private readonly notify = inject(NotifyService);
  private readonly router = inject(Router);

  protected readonly priorityClass = priorityClass;
  protected readonly statusTone = statusTone;
  protected readonly date = jiraDate;

  readonly issue = signal<JiraIssueDetail | null>(null);
  readonly loading = signal(false);
  quickSearchKey = '';

  /** The key last asked for, so an address this page set itself loads nothing again. */
  private requestedKey: string | null = null;

  constructor() {
    inject(ActivatedRoute)
      .paramMap.pipe(takeUntilDestroyed(inject(DestroyRef)))
      .subscribe((params) => {
        const key = params.get('key');
        if (key !== null && key !== this.requestedKey) void this.loadIssue(key);
      });
  }

  async loadIssue(key: string): Promise<void> {
    this.requestedKey = key;
    this.loading.set(true);
    try {
      const detail = await this.jira.fetchIssueDetail(key);
      // A later request has taken over.
      if (this.requestedKey !== key) return;
      this.issue.set(detail);
    } catch (error) {
      if (this.requestedKey !== key) return;
      this.notify.error(`Error al cargar issue: ${failureText(error)}`);
      this.issue.set(null);
    } finally {
      if (this.requestedKey === key) this.loading.set(false);
    }
  }

  async searchByKey(): Promise<void> {
    const key = this.quickSearchKey.trim().toUpperCase();
    if (key === '') return;
    await this.loadIssue(key);
    await this.router.navigate(['/issue-detail', key], { replaceUrl: true });
  }

  goBack(): void {
    void this.router.navigateByUrl('/issues');
  }

  /** The development cycle starts on the project configuration page, with this issue. */
  startCycle(): void {
    const shown = this.issue();
    if (!shown) return;
    void this.router.navigate(['/tarvo/config'], { queryParams: { issueKey: shown.key } });
  }
}
