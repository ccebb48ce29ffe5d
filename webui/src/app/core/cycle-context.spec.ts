import { TestBed } from '@angular/core/testing';

import { CYCLE_STORAGE_KEY, CycleContext, firstSet } from './cycle-context';

describe('CycleContext', () => {
  beforeEach(() => sessionStorage.clear());

  it('keeps the cycle in session storage, so a reloaded tab finds it again', () => {
    const cycle = TestBed.inject(CycleContext);
    cycle.setIssue('ABC-1', 'Login', 'Texto');
    cycle.setProject({
      projectPath: '/p',
      stack: 'nodejs',
      buildCommand: 'npm run build',
      testCommand: 'npm test',
    });

    TestBed.resetTestingModule();
    const reloaded = TestBed.inject(CycleContext);
    expect([reloaded.issueKey(), reloaded.issueSummary(), reloaded.issueDescription()]).toEqual([
      'ABC-1',
      'Login',
      'Texto',
    ]);
    expect([
      reloaded.projectPath(),
      reloaded.stack(),
      reloaded.buildCommand(),
      reloaded.testCommand(),
    ]).toEqual(['/p', 'nodejs', 'npm run build', 'npm test']);
  });

  it('a new issue drops the texts of the previous one; the same key keeps them', () => {
    const cycle = TestBed.inject(CycleContext);
    cycle.setIssue('ABC-1', 'Login', 'Texto');
    cycle.setIssue('ABC-1');
    expect(cycle.issueSummary()).toBe('Login');
    cycle.setIssue('ABC-2');
    expect([cycle.issueSummary(), cycle.issueDescription()]).toEqual(['', '']);
  });

  it('damaged or foreign stored data reads as an empty cycle, field by field', () => {
    sessionStorage.setItem(CYCLE_STORAGE_KEY, '{"projectPath": 7, "stack": "python"');
    expect(TestBed.inject(CycleContext).stack()).toBe('');
    TestBed.resetTestingModule();
    sessionStorage.setItem(CYCLE_STORAGE_KEY, '{"projectPath": 7, "stack": "python"}');
    const cycle = TestBed.inject(CycleContext);
    expect([cycle.projectPath(), cycle.stack()]).toEqual(['', 'python']);
  });

  it('firstSet takes the first non-empty text and never answers undefined', () => {
    expect(firstSet(undefined, null, '', 'b', 'c')).toBe('b');
    expect(firstSet(undefined, null, '')).toBe('');
  });
});
