import { Signal, computed, inject } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

import { CycleContext } from '../../core/cycle-context';
import { SpecIssue } from './spec-texts';

/**
 * The issue a page works from: its bound input, else the key in the address
 * (with the cycle's texts when the cycle holds that key), else the cycle's issue.
 */
export function cycleIssue(bound: Signal<SpecIssue | undefined>): Signal<SpecIssue | null> {
  const cycle = inject(CycleContext);
  const queryKey = inject(ActivatedRoute).snapshot.queryParamMap.get('issueKey') ?? '';
  return computed(() => {
    const issue = bound();
    if (issue) return issue;
    const key = queryKey !== '' ? queryKey : cycle.issueKey();
    if (key === '') return null;
    const known = cycle.issueKey() === key;
    return {
      key,
      summary: known ? cycle.issueSummary() : '',
      description: known ? cycle.issueDescription() : '',
    };
  });
}
