/** One Jira account as the native accounts store keeps it; it holds no secret. */
export interface JiraAccountConfig {
  id: string;
  jira_url: string;
  auth_type: string;
  email?: string | null;
  display_name?: string | null;
  connected?: boolean;
}

/** What the settings page sends: never `display_name` or `connected`. */
export interface JiraAccountRecord {
  id: string;
  jira_url: string;
  auth_type: string;
  email?: string;
}

/** The outcome of one connection check. */
export interface JiraConnectionCheck {
  ok: boolean;
  display_name: string | null;
  error: string | null;
}

export interface JiraIssue {
  key: string;
  summary: string;
  status: string;
  status_category: string;
  priority: string;
  issue_type: string;
  project: string;
  project_key: string;
  assignee?: string;
  updated: string;
  description?: string;
  labels: string[];
  sprint?: string;
}

export interface JiraIssuesPage {
  issues: JiraIssue[];
  fetched_at: string;
}

export interface JiraComment {
  id: string;
  author: string;
  body: string;
  created: string;
}

export interface JiraIssueDetail extends JiraIssue {
  reporter?: string;
  epic?: string;
  comments: JiraComment[];
}

/** The credential keys the Jira commands read for an account. */
export const jiraTokenKey = (id: string) => `jira-token-${id}`;
export const jiraEmailKey = (id: string) => `jira-email-${id}`;
