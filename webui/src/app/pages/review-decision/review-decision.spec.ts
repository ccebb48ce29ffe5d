import { renderPage } from '../../testing/cycle-page';
import { ReviewDecision, ReviewDecisionComponent } from './review-decision';

async function render(
  setup: { inputs?: Record<string, unknown>; query?: Record<string, string> } = {},
) {
  const view = await renderPage(ReviewDecisionComponent, setup);
  const decisions: ReviewDecision[] = [];
  view.page.decisionMade.subscribe((decision) => decisions.push(decision));
  return { ...view, decisions };
}

describe('ReviewDecisionComponent', () => {
  it('on its route: no badge, approval at once, corrections open the form', async () => {
    const view = await render();
    expect(view.text()).not.toContain('Iteración');
    view.button('Aprobar implementación').click();
    expect(view.decisions).toEqual([
      { decision: 'approved', iteration: 1, approvedWithFailedTests: false },
    ]);
    view.button('Solicitar correcciones').click();
    await view.settle();
    expect(view.element.querySelector('#review-corrections')).not.toBeNull();
    expect(view.text()).not.toContain('Has alcanzado el límite');
  });

  it('failed tests ask first; Escape or "Cancelar" close without a decision', async () => {
    const view = await render({ inputs: { failedTestsCount: 2, iteration: 2 } });
    expect(view.text()).toContain('Iteración 2');
    view.button('Aprobar implementación').click();
    await view.settle();
    const dialog = view.element.querySelector('[role=dialog]') as HTMLElement;
    expect(dialog.textContent).toContain('Hay 2 test(s) fallidos. ¿Confirmas la aprobación?');
    expect(document.activeElement?.textContent?.trim()).toBe('Cancelar');
    dialog.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await view.settle();
    expect(view.element.querySelector('[role=dialog]')).toBeNull();
    expect(view.decisions).toEqual([]);

    view.button('Aprobar implementación').click();
    await view.settle();
    view.button('Aprobar con tests fallidos').click();
    await view.settle();
    expect(view.decisions).toEqual([
      { decision: 'approved', iteration: 2, approvedWithFailedTests: true },
    ]);
  });

  it('from the third iteration corrections warn first; blank corrections are refused; text goes untrimmed', async () => {
    const view = await render({ query: { iteration: '3' } });
    view.button('Solicitar correcciones').click();
    await view.settle();
    expect(view.text()).toContain('Has alcanzado el límite de 3 iteraciones.');
    view.button('Continuar de todas formas').click();
    await view.settle();
    view.type('#review-corrections', '   ');
    view.button('Enviar correcciones y relanzar').click();
    await view.settle();
    expect(view.text()).toContain('Las instrucciones de corrección son requeridas');
    expect(view.decisions).toEqual([]);
    view.type('#review-corrections', ' usar JWT ');
    view.button('Enviar correcciones y relanzar').click();
    await view.settle();
    expect(view.decisions).toEqual([
      { decision: 'corrections-requested', corrections: ' usar JWT ', iteration: 3 },
    ]);
    expect(view.element.querySelector('#review-corrections')).toBeNull();
  });
});
