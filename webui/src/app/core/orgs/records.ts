/** The organisations subsystem's records as the native commands answer them. */

export interface OrgSyncState {
  local_tag: string | null;
}

export type PreSyncKind = 'added' | 'modified' | 'collision' | 'deleted';

export interface PreSyncFile {
  path: string;
  kind: PreSyncKind | string;
}

export interface PreSyncAnalysis {
  files: PreSyncFile[];
  has_warnings: boolean;
}

export interface SyncResult {
  installed_at: string;
  root: string;
  written: number;
  /** Where the sync kept copies of files the user had changed before replacing them; null when none. */
  backup_dir?: string | null;
}

export interface InstalledSkill {
  name: string;
  dir_name: string;
  content_hash: string;
}

export interface Artefact {
  category: string;
  name: string;
  files: string[];
}

export interface ArtefactScan {
  artefacts: Artefact[];
  claude_root: string;
}

export interface ArtefactFile {
  path: string;
  content: string;
}
