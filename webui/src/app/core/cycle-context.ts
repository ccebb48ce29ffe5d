import { Injectable, Signal, computed, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';

/** Session storage entry holding the cycle being walked, as one JSON object. */
export const CYCLE_STORAGE_KEY = 'tarvo_cycle';

export interface CycleState {
  issueKey: string;
  issueSummary: string;
  issueDescription: string;
  projectPath: string;
  stack: string;
  buildCommand: string;
  testCommand: string;
}

const EMPTY: CycleState = {
  issueKey: '',
  issueSummary: '',
  issueDescription: '',
  projectPath: '',
  stack: '',
  buildCommand: '',
  testCommand: '',
};

/**
 * What the pages of one development cycle share: the issue being worked on and
 * the project it is worked in. It lives as long as the tab (session storage),
 * so a reload keeps the cycle and a new window starts a fresh one.
 */
@Injectable({ providedIn: 'root' })
export class CycleContext {
  private readonly state = signal<CycleState>(readStored());
  private readonly startedValue = signal(0);

  readonly issueKey = computed(() => this.state().issueKey);
  readonly issueSummary = computed(() => this.state().issueSummary);
  readonly issueDescription = computed(() => this.state().issueDescription);
  readonly projectPath = computed(() => this.state().projectPath);
  readonly stack = computed(() => this.state().stack);
  readonly buildCommand = computed(() => this.state().buildCommand);
  readonly testCommand = computed(() => this.state().testCommand);
  /** Counts the cycles started anew in this page's life: a page already showing one clears itself. */
  readonly started = this.startedValue.asReadonly();

  /** Starts work on an issue; a different key drops the texts of the previous one. */
  setIssue(key: string, summary?: string, description?: string): void {
    const current = this.state();
    const same = current.issueKey === key;
    this.write({
      ...current,
      issueKey: key,
      issueSummary: summary ?? (same ? current.issueSummary : ''),
      issueDescription: description ?? (same ? current.issueDescription : ''),
    });
  }

  /** Forgets the cycle walked so far: a new one starts with no issue and no project. */
  reset(): void {
    this.write({ ...EMPTY });
    this.startedValue.update((count) => count + 1);
  }

  /** The project configuration the user confirmed. */
  setProject(project: {
    projectPath: string;
    stack: string;
    buildCommand: string;
    testCommand: string;
  }): void {
    this.write({ ...this.state(), ...project });
  }

  private write(next: CycleState): void {
    this.state.set(next);
    try {
      globalThis.sessionStorage?.setItem(CYCLE_STORAGE_KEY, JSON.stringify(next));
    } catch {
      // Storage refused: the cycle lives for this page only.
    }
  }
}

function readStored(): CycleState {
  let raw: string | null = null;
  try {
    raw = globalThis.sessionStorage?.getItem(CYCLE_STORAGE_KEY) ?? null;
  } catch {
    return { ...EMPTY };
  }
  if (raw === null) return { ...EMPTY };
  try {
    const parsed: unknown = JSON.parse(raw);
    const state = { ...EMPTY };
    if (parsed && typeof parsed === 'object') {
      for (const key of Object.keys(EMPTY) as Array<keyof CycleState>) {
        const value = (parsed as Record<string, unknown>)[key];
        if (typeof value === 'string') state[key] = value;
      }
    }
    return state;
  } catch {
    return { ...EMPTY };
  }
}

/** The first value that is set and not empty, else the empty text. */
export function firstSet(...values: Array<string | null | undefined>): string {
  for (const value of values) {
    if (typeof value === 'string' && value !== '') return value;
  }
  return '';
}

const NOTHING_BOUND: Signal<string> = signal('');

/**
 * A cycle setting as a page works with it: the page's bound input, else the
 * query parameter of the same name in its address, else the cycle's value.
 * Call it where `inject` works (a field initialiser or a constructor).
 */
export function cycleSetting(
  name: 'projectPath' | 'stack' | 'buildCommand',
  bound: Signal<string> = NOTHING_BOUND,
): Signal<string> {
  const cycle = inject(CycleContext);
  const fromAddress = inject(ActivatedRoute).snapshot.queryParamMap.get(name);
  return computed(() => firstSet(bound(), fromAddress, cycle[name]()));
}

/** The project folder a cycle page works in, by the rule of `cycleSetting`. */
export function projectPathFor(bound?: Signal<string>): Signal<string> {
  return cycleSetting('projectPath', bound);
}
