import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Subject } from 'rxjs';

import { DialogForm } from './dialog-form';

@Component({ template: '' })
class Dialog {
  readonly ready = signal(false);
  request = new Subject<string>();
  readonly answers: string[] = [];
  readonly form = new DialogForm({ action: 'Guardar', busy: 'Guardando…' }, this.ready, () =>
    this.form.send(
      this.request,
      (answer) => this.answers.push(answer),
      (error) => `refused: ${String(error)}`,
    ),
  );
}

function render() {
  const fixture = TestBed.createComponent(Dialog);
  return { fixture, dialog: fixture.componentInstance };
}

describe('DialogForm', () => {
  it('sends only when ready and idle; busy until the answer, which clears an earlier refusal', () => {
    const { dialog } = render();
    const sent = vi.spyOn(dialog.request, 'subscribe');
    dialog.form.submit();
    expect(sent).not.toHaveBeenCalled();

    dialog.ready.set(true);
    dialog.form.submit();
    dialog.form.submit();
    expect(sent).toHaveBeenCalledTimes(1);
    expect(dialog.form.busy()).toBe(true);

    dialog.request.error('409');
    expect(dialog.form.busy()).toBe(false);
    expect(dialog.form.error()).toBe('refused: 409');

    dialog.request = new Subject<string>();
    dialog.form.submit();
    expect(dialog.form.error()).toBeNull();
    dialog.request.next('saved');
    expect(dialog.answers).toEqual(['saved']);
    expect(dialog.form.busy()).toBe(false);
  });

  it('drops an answer that comes after the dialog is gone', () => {
    const { fixture, dialog } = render();
    dialog.ready.set(true);
    dialog.form.submit();
    fixture.destroy();
    dialog.request.next('late');
    expect(dialog.answers).toEqual([]);
    expect(dialog.request.observed).toBe(false);
  });
});
