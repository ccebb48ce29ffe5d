/** The workbench's records as the native commands answer them. */

export interface ProjectConfig {
  project_path: string;
  stack: string;
  build_command: string;
  test_command: string;
  run_command: string;
  /** Missing until typed; null once the field is emptied again. */
  port?: number | null;
}

export interface DetectedStack {
  stack: string;
  build_command: string;
  test_command: string;
  run_command: string;
  saved_config?: ProjectConfig;
  /** False when the path names no folder. */
  folder_exists?: boolean;
}

export interface CommandRunResult {
  ok: boolean;
  output: string;
  duration_ms: number;
  timed_out?: boolean;
}

export interface TestCase {
  name: string;
  file: string;
  status: string;
  duration_ms: number;
  error?: string;
}

export interface TestRunResult {
  total: number;
  passed: number;
  failed: number;
  skipped: number;
  duration_ms: number;
  tests: TestCase[];
  timed_out?: boolean;
  playwright_available: boolean;
  /** Why a run gave no tests: the report's errors and the command's error output. */
  error_output?: string;
}

export interface FileDiff {
  path: string;
  diff: string;
  lines_added: number;
  lines_removed: number;
  is_new: boolean;
  is_deleted: boolean;
}

export interface ProjectDiff {
  files: FileDiff[];
  has_git: boolean;
  total_added: number;
  total_removed: number;
}

export interface SessionState {
  running: boolean;
  pid?: number | null;
  session_id?: string | null;
  /** How the last session that ended went: its exit code, whether it failed or was cancelled. */
  last_exit_code?: number | null;
  last_failed?: boolean;
  last_cancelled?: boolean;
}

export interface SessionStart {
  session_id: string;
  pid: number;
}

export interface AssistantOutputLine {
  line: string;
  stream: string;
}

export interface DraftsResult<T> {
  drafts: T[];
  output: string[];
}

export interface ReqDraftInput {
  id: string;
  title: string;
  description: string;
  type: string;
  priority: string;
}

export interface AdrDraftInput {
  id: string;
  title: string;
  context: string;
  decision: string;
  consequences: string;
  status: string;
}
