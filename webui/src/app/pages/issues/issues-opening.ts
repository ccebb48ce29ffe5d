import { inject } from '@angular/core';
import { ResolveFn } from '@angular/router';

import { JiraService } from '../../core/jira.service';
import { JiraIssuesPage } from '../../core/jira-records';

/** The issue list's fetch, started as the navigation to the list began. */
export interface OpeningIssues {
  page: Promise<JiraIssuesPage>;
}

/**
 * Starts the issue list's fetch when the navigation to the list begins, so that the native
 * search runs while the page's own code is still loading; the page takes the answer once it
 * opens. The answer is wrapped, so that the navigation does not wait for it.
 */
export const openingIssues: ResolveFn<OpeningIssues> = () => {
  const page = inject(JiraService).fetchIssues();
  // The page reports a failure when it opens; a navigation given up leaves it unheard.
  page.catch(() => undefined);
  return { page };
};
