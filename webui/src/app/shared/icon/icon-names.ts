export const ICON_NAMES = [
  'home', 'layers', 'users', 'activity', 'user', 'key', 'search', 'plus', 'chevR', 'chevL', 'chevD', 'chevU',
  'more', 'x', 'check', 'copy', 'download', 'upload', 'sun', 'moon', 'folder', 'folderOpen', 'file', 'archive',
  'settings', 'logout', 'eye', 'eyeOff', 'warn', 'info', 'shield', 'globe', 'git', 'branch', 'pulse', 'bell',
  'arrowUp', 'arrowDown', 'arrowR', 'edit', 'trash', 'archiveDown', 'filter', 'sort', 'refresh', 'code', 'rocket',
  'sparkle', 'inbox', 'transfer', 'eyeS',
] as const;

export type IconName = (typeof ICON_NAMES)[number];
