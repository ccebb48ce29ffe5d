import { JiraIssue } from '../core/jira-records';

/** An issue as the list command answers it, with plain defaults. */
export function jiraIssue(key: string, fields: Partial<JiraIssue> = {}): JiraIssue {
  return {
    key,
    summary: `Resumen de ${key}`,
    status: 'To Do',
    status_category: 'new',
    priority: 'Medium',
    issue_type: 'Task',
    project: 'Tarvo Dev',
    project_key: key.split('-')[0],
    updated: '2026-12-01T09:30:12.000+0100',
    labels: [],
    ...fields,
  };
}


/** The text of a node as a reader meets it: separate elements' texts apart, blanks squashed. */
export function words(node: Node): string {
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const parts: string[] = [];
  while (walker.nextNode()) parts.push(walker.currentNode.textContent ?? '');
  return parts.join(' ').replace(/\s+/g, ' ').trim();
}
