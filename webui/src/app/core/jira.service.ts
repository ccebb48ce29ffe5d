import { Injectable, inject } from '@angular/core';

import {
  JiraAccountConfig,
  JiraAccountRecord,
  JiraConnectionCheck,
  JiraIssueDetail,
  JiraIssuesPage,
} from './jira-records';
import { NativeBridgeService } from './native-bridge.service';

/** The native Jira commands the pages use; each rejects with the command's error text. */
@Injectable({ providedIn: 'root' })
export class JiraService {
  private readonly bridge = inject(NativeBridgeService);

  async listAccounts(): Promise<JiraAccountConfig[]> {
    return (await this.bridge.invoke('jira_list_accounts')) ?? [];
  }

  async saveAccount(config: JiraAccountRecord): Promise<void> {
    await this.bridge.invoke('jira_save_account_config', { config });
  }

  async deleteAccount(id: string): Promise<void> {
    await this.bridge.invoke('jira_delete_account', { id });
  }

  /** Asks Jira who the account is; a success marks the account connected in the store. */
  verifyConnection(accountId: string): Promise<JiraConnectionCheck> {
    return this.bridge.invoke('verify_jira_connection', { accountId });
  }

  /** The default query: the user's open issues. */
  fetchIssues(): Promise<JiraIssuesPage> {
    return this.bridge.invoke('fetch_jira_issues');
  }

  fetchIssueDetail(key: string): Promise<JiraIssueDetail> {
    return this.bridge.invoke('fetch_jira_issue_detail', { key });
  }
}
