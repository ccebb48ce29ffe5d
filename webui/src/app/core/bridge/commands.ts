import {
  JiraAccountConfig,
  JiraAccountRecord,
  JiraConnectionCheck,
  JiraIssueDetail,
  JiraIssuesPage,
} from '../jira-records';
import { OrgMeta } from '../org-meta';
import {
  ArtefactFile,
  ArtefactScan,
  InstalledSkill,
  OrgSyncState,
  PreSyncAnalysis,
  SyncResult,
} from '../orgs/records';
import {
  AdrDraftInput,
  CommandRunResult,
  DetectedStack,
  DraftsResult,
  ProjectConfig,
  ProjectDiff,
  ReqDraftInput,
  SessionStart,
  SessionState,
  TestRunResult,
} from '../workbench/records';

/** The template of the cycle document: the saved one, or the built-in one when none is saved. */
export interface DocTemplate {
  content: string;
  found: boolean;
}

export interface JiraTransition {
  id: string;
  name: string;
  to_status: string;
}

/** The outcome of a Jira write: a refusal by Jira is a value, not a rejection. */
export interface OkResult {
  ok: boolean;
  error?: string;
}

type None = Record<string, never>;
interface Slug {
  slug: string;
}
interface ProjectPath {
  projectPath: string;
}
interface ArchiveSource {
  serverUrl: string;
  orgSlug: string;
  token: string;
}

/**
 * Every command the native side answers: its arguments object and the value it
 * resolves with. `null` marks a command that answers nothing on success.
 */
export interface NativeCommands {
  // Organisations: the store and the tokens.
  org_list: { args: None; result: OrgMeta[] | null };
  org_upsert: { args: { meta: OrgMeta }; result: OrgMeta[] | null };
  org_remove: { args: Slug; result: OrgMeta[] | null };
  org_get_active: { args: None; result: string | null };
  org_set_active: { args: Slug; result: null };
  org_mark_requires_reauth: { args: Slug & { value: boolean }; result: null };
  org_get_token: { args: Slug; result: string };
  org_save_token: { args: Slug & { token: string }; result: null };
  org_delete_token: { args: Slug; result: null };

  // Organisations: what is installed, the local artefacts and the sync.
  list_local_skills: { args: None; result: InstalledSkill[] };
  scan_local_claude: { args: None; result: ArtefactScan };
  read_artefact_files: { args: { category: string; name: string }; result: ArtefactFile[] };
  get_sync_state: { args: Slug; result: OrgSyncState | null };
  pre_sync_analysis: { args: ArchiveSource; result: PreSyncAnalysis };
  sync_org_full: { args: ArchiveSource & { newTag: string }; result: SyncResult };
  sync_org_archive: { args: ArchiveSource; result: SyncResult };
  install_skill_from_archive: { args: ArchiveSource & { name: string }; result: null };
  uninstall_skill: { args: { name: string }; result: null };

  // Jira: accounts, credentials and the REST calls.
  jira_list_accounts: { args: None; result: JiraAccountConfig[] | null };
  jira_save_account_config: { args: { config: JiraAccountRecord }; result: null };
  jira_delete_account: { args: { id: string }; result: null };
  secure_get_credential: { args: { key: string }; result: string };
  secure_save_credential: { args: { key: string; value: string }; result: null };
  secure_delete_credential: { args: { key: string }; result: null };
  verify_jira_connection: { args: { accountId: string }; result: JiraConnectionCheck };
  fetch_jira_issues: { args: { jql?: string | null }; result: JiraIssuesPage };
  fetch_jira_issue_detail: { args: { key: string }; result: JiraIssueDetail };
  get_jira_transitions: { args: { issueKey: string }; result: JiraTransition[] };
  transition_jira_issue: { args: { issueKey: string; transitionId: string }; result: OkResult };
  add_jira_comment: { args: { issueKey: string; comment: string }; result: OkResult };
  close_jira_cycle: {
    args: { issueKey: string; transitionId?: string | null; comment: string };
    result: OkResult;
  };

  // Workbench: project, build check, tests, diff, documents and drafts.
  save_project_config: { args: { config: ProjectConfig }; result: null };
  detect_project_stack: { args: ProjectPath; result: DetectedStack };
  select_project_directory: { args: None; result: string | null };
  verify_project_env: { args: ProjectPath & { buildCommand: string }; result: CommandRunResult };
  cancel_build_check: { args: None; result: null };
  /** The platform origin chosen at start (--platform-url, TARVO_PLATFORM_URL), or null. */
  get_platform_url: { args: None; result: string | null };
  run_playwright_tests: {
    args: ProjectPath & { testCommand?: string | null };
    result: TestRunResult;
  };
  cancel_test_run: { args: None; result: null };
  get_project_diff: { args: ProjectPath; result: ProjectDiff };
  get_doc_template: { args: ProjectPath; result: DocTemplate };
  save_doc_template: { args: ProjectPath & { content: string }; result: null };
  export_document: { args: { content: string; filePath: string; format: string }; result: null };
  generate_req_drafts: {
    args: ProjectPath & { prompt: string };
    result: DraftsResult<ReqDraftInput>;
  };
  generate_adr_drafts: {
    args: ProjectPath & { prompt: string };
    result: DraftsResult<AdrDraftInput>;
  };
  persist_req_drafts: { args: ProjectPath & { drafts: ReqDraftInput[] }; result: null };
  persist_adr_drafts: { args: ProjectPath & { drafts: AdrDraftInput[] }; result: null };

  // Assistant session.
  start_assistant_session: { args: ProjectPath & { plan: string }; result: SessionStart };
  get_session_state: { args: None; result: SessionState };
  cancel_assistant_session: { args: None; result: null };
  pause_assistant_session: { args: None; result: null };
  resume_assistant_session: { args: None; result: null };

  // The shell's own commands.
  'plugin:app|version': { args: None; result: string };
  'plugin:app|name': { args: None; result: string };
  'plugin:app|identifier': { args: None; result: string };
  'plugin:event|listen': { args: { event: string }; result: number };
  'plugin:event|unlisten': { args: { event: string; eventId: number }; result: null };
}

export type CommandName = keyof NativeCommands;
export type CommandArgs<C extends CommandName> = NativeCommands[C]['args'];
export type CommandResult<C extends CommandName> = NativeCommands[C]['result'];

/** The arguments may be left out exactly when the command needs none. */
export type InvokeArgs<C extends CommandName> =
  Record<string, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** The typed call every service makes; the bridge and its test stand-in both provide it. */
export interface CommandInvoker {
  invoke<C extends CommandName>(command: C, ...args: InvokeArgs<C>): Promise<CommandResult<C>>;
}
