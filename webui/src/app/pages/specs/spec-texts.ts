/** The issue a draft page works from: key, summary and, when Jira gave one, the description. */
export interface SpecIssue {
  key: string;
  summary: string;
  description?: string;
}

const REQ_CLOSING =
  'Genera los requisitos funcionales (RF) y no funcionales (RNF) para implementar esta issue siguiendo el formato canónico del workspace.';

export function reqPrompt(
  issue: SpecIssue | null,
  stack: string,
  additionalInstructions: string,
): string {
  let prompt = '/req ';
  prompt += issue ? `Issue: ${issue.key} — ${issue.summary}` : 'Issue: (no seleccionada)';
  if (issue?.description) prompt += `\nDescripción:\n${issue.description}`;
  if (stack !== '') prompt += `\nStack: ${stack}`;
  if (additionalInstructions !== '')
    prompt += `\nInstrucciones adicionales: ${additionalInstructions}`;
  return prompt + '\n\n' + REQ_CLOSING;
}

export function adrPrompt(issue: SpecIssue | null, decisionContext: string): string {
  let prompt = '/adr ';
  if (issue && issue.summary !== '') prompt += issue.summary;
  if (decisionContext !== '') prompt += ` — ${decisionContext}`;
  if (issue?.description)
    prompt += `\n\nContexto de la issue ${issue.key}:\n${issue.description.slice(0, 500)}`;
  return prompt;
}

export const DEFAULT_TEMPLATE = [
  '# Tarvo de desarrollo — {{issue_key}}: {{issue_title}}',
  '',
  '**Fecha:** {{date}}',
  '',
  '## Resumen ejecutivo',
  '',
  '{{summary}}',
  '',
  '## Issue',
  '',
  '- **Clave:** {{issue_key}}',
  '- **Título:** {{issue_title}}',
  '- **Descripción:** {{issue_description}}',
  '',
  '## Requisitos implementados',
  '',
  '{{requirements_list}}',
  '',
  '## Decisiones arquitectónicas (ADRs)',
  '',
  '{{adrs_list}}',
  '',
  '## Cambios introducidos',
  '',
  '```diff',
  '{{diff_summary}}',
  '```',
  '',
  '## Resultados de tests',
  '',
  '{{test_results}}',
  '',
  '## Pendientes',
  '',
  '{{pending}}',
  '',
].join('\n');

/** Fills the placeholders the map names; the others stay and are listed once per occurrence. */
export function applyTemplate(
  template: string,
  values: ReadonlyMap<string, string | undefined> | Readonly<Record<string, string | undefined>>,
): { result: string; unknownVars: string[] } {
  const entries: Array<[string, string | undefined]> =
    values instanceof Map ? [...values.entries()] : Object.entries(values);
  const known = new Set(entries.map(([name]) => name));
  const unknownVars: string[] = [];
  for (const match of template.matchAll(/\{\{([^}]+)\}\}/g)) {
    if (!known.has(match[1])) unknownVars.push(match[1]);
  }
  let result = template;
  for (const [name, value] of entries) {
    result = result.split(`{{${name}}}`).join(value ?? '');
  }
  return { result, unknownVars };
}
