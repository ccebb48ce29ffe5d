import { Type } from '@angular/core';

import { FakeBridge } from '../../testing/fake-bridge';
import { renderPage } from '../../testing/cycle-page';
import { AdrDraftComponent } from './adr-draft';
import { DocTemplateComponent } from './doc-template';
import { ReqDraftComponent } from './req-draft';
import { adrPrompt, applyTemplate, DEFAULT_TEMPLATE, reqPrompt } from './spec-texts';
import { SpecsReviewComponent } from './specs-review';

const CLOSING =
  'Genera los requisitos funcionales (RF) y no funcionales (RNF) para implementar esta issue siguiendo el formato canónico del workspace.';

describe('requirement and ADR page texts', () => {
  it('requirement prompts', () => {
    expect(reqPrompt(null, '', '')).toBe(`/req Issue: (no seleccionada)\n\n${CLOSING}`);
    expect(reqPrompt(null, '', 'usar JWT')).toBe(
      `/req Issue: (no seleccionada)\nInstrucciones adicionales: usar JWT\n\n${CLOSING}`,
    );
    expect(
      reqPrompt({ key: 'PROJ-1', summary: 'Login', description: 'Texto' }, 'angular', ''),
    ).toBe(`/req Issue: PROJ-1 — Login\nDescripción:\nTexto\nStack: angular\n\n${CLOSING}`);
  });

  it('ADR prompts: two blanks before the dash without an issue, descriptions cut at 500', () => {
    expect(adrPrompt(null, '')).toBe('/adr ');
    expect(adrPrompt(null, 'BD')).toBe('/adr  — BD');
    const long = 'd'.repeat(800);
    expect(adrPrompt({ key: 'K-1', summary: 'S', description: long }, '')).toBe(
      `/adr S\n\nContexto de la issue K-1:\n${'d'.repeat(500)}`,
    );
  });

  it('the default template is the 455-byte built-in one, and applyTemplate fills only what it knows', () => {
    expect(new TextEncoder().encode(DEFAULT_TEMPLATE).length).toBe(455);
    expect(DEFAULT_TEMPLATE.split('\n')).toHaveLength(36);
    expect(applyTemplate('{{a}} {{b}} {{a}}', { a: '1' })).toEqual({
      result: '1 {{b}} 1',
      unknownVars: ['b'],
    });
    expect(applyTemplate('{{a}}{{a}}', new Map([['x', undefined]]))).toEqual({
      result: '{{a}}{{a}}',
      unknownVars: ['a', 'a'],
    });
    expect(applyTemplate('{{x}}', { x: undefined }).result).toBe('');
  });
});

describe('draft pages', () => {
  it('the requirement page builds its prompt from the cycle and shows the generation lines', async () => {
    const output = [
      "MVP: usa el botón 'Copiar prompt' y ejecuta /req desde Claude Code CLI.",
      'Proyecto: /p',
    ];
    const bridge = new FakeBridge().answer('generate_req_drafts', { drafts: [], output });
    const view = await renderPage(ReqDraftComponent, {
      bridge,
      cycle: {
        issueKey: 'PROJ-1',
        issueSummary: 'Login',
        issueDescription: 'Texto',
        projectPath: '/p',
        stack: 'nodejs',
      },
    });
    expect(view.text()).not.toContain('Selecciona una issue antes de generar');
    const prompt = view.element.querySelector('pre')?.textContent;
    expect(prompt).toBe(
      `/req Issue: PROJ-1 — Login\nDescripción:\nTexto\nStack: nodejs\n\n${CLOSING}`,
    );
    view.button('Generar con Claude Code').click();
    await view.settle();
    expect(bridge.calls).toEqual([
      { command: 'generate_req_drafts', args: { prompt, projectPath: '/p' } },
    ]);
    expect(
      Array.from(view.element.querySelectorAll('.terminal div')).map((d) => d.textContent),
    ).toEqual(output);
    expect(view.text()).not.toContain('Borradores generados');
  });

  it('generation failures: the Claude hint only for texts naming it; ADR pages always "Error: …"', async () => {
    const cases: Array<[Type<unknown>, string, string]> = [
      [
        ReqDraftComponent,
        'spawn claude failed',
        'danger: Claude Code no disponible. Puedes crear los requisitos manualmente.',
      ],
      [ReqDraftComponent, 'CLAUDE down', 'danger: Error: CLAUDE down'],
      [AdrDraftComponent, 'Claude missing', 'danger: Error: Claude missing'],
    ];
    for (const [page, text, toast] of cases) {
      const view = await renderPage(page, {
        bridge: new FakeBridge()
          .fail('generate_req_drafts', text)
          .fail('generate_adr_drafts', text),
      });
      view.button('Generar con Claude Code').click();
      await view.settle();
      expect(view.toasts()).toEqual([toast]);
    }
  });

  it('a generation or a template save that ends after the user left the page shows no toast', async () => {
    const pending: Array<(answer: unknown) => void> = [];
    const bridge = new FakeBridge()
      .answer('generate_req_drafts', () => new Promise((_, reject) => pending.push(reject)))
      .answer('save_doc_template', () => new Promise((resolve) => pending.push(resolve)));
    const drafts = await renderPage(ReqDraftComponent, { bridge, cycle: { projectPath: '/p' } });
    drafts.button('Generar con Claude Code').click();
    const template = await renderPage(DocTemplateComponent, {
      bridge,
      cycle: { projectPath: '/p' },
    });
    template.button('Guardar plantilla').click();
    await template.settle();
    expect(pending).toHaveLength(2);

    drafts.fixture.destroy();
    template.fixture.destroy();
    pending[0]('CLAUDE down');
    pending[1](null);
    await new Promise((resolve) => setTimeout(resolve));
    expect(template.toasts()).toEqual([]);
  });

  it('drafts: removing one drops the count, approval sends the rest, approving none sends nothing', async () => {
    const drafts = [
      { id: 'RF-1', title: 'A', description: 'a', type: 'functional', priority: 'high' },
      { id: 'RF-2', title: 'B', description: 'b', type: 'functional', priority: 'low' },
    ];
    const bridge = new FakeBridge()
      .answer('generate_req_drafts', { drafts, output: [] })
      .answer('persist_req_drafts', null);
    const view = await renderPage(ReqDraftComponent, { bridge, cycle: { projectPath: '/p' } });
    view.button('Generar con Claude Code').click();
    await view.settle();
    expect(view.text()).toContain('Borradores generados (2)');
    view.element
      .querySelectorAll<HTMLElement>('vn-button')
      .forEach((b) => b.textContent?.trim() === 'Eliminar' && b.querySelector('button')!.click());
    await view.settle();
    expect(view.text()).toContain('Borradores generados (0)');
    view.button('Aprobar todos').click();
    await view.settle();
    expect(bridge.commands()).toEqual(['generate_req_drafts']);
  });
});

describe('DocTemplateComponent', () => {
  it('refuses to save without a project; saves to the cycle project', async () => {
    const bridge = new FakeBridge()
      .answer('save_doc_template', null)
      .answer('get_doc_template', { content: DEFAULT_TEMPLATE, found: false });
    const lost = await renderPage(DocTemplateComponent, { bridge });
    lost.button('Guardar plantilla').click();
    await lost.settle();
    expect(lost.element.querySelector('[role=alert]')?.textContent).toBe(
      'La ruta del proyecto es requerida',
    );
    expect(bridge.calls).toEqual([]);

    const view = await renderPage(DocTemplateComponent, { bridge, cycle: { projectPath: '/p' } });
    expect((view.element.querySelector('textarea') as HTMLTextAreaElement).value).toBe(
      DEFAULT_TEMPLATE,
    );
    view.type('textarea', '# mía');
    view.button('Guardar plantilla').click();
    await view.settle();
    expect(bridge.calls).toEqual([
      { command: 'get_doc_template', args: { projectPath: '/p' } },
      { command: 'save_doc_template', args: { projectPath: '/p', content: '# mía' } },
    ]);
    expect(view.toasts()).toEqual(['info: Plantilla guardada']);
    view.button('Restaurar por defecto').click();
    await view.settle();
    expect((view.element.querySelector('textarea') as HTMLTextAreaElement).value).toBe(
      DEFAULT_TEMPLATE,
    );
  });

  it("opens on the project's saved template; an unreadable one is named and the default stays", async () => {
    const saved = await renderPage(DocTemplateComponent, {
      bridge: new FakeBridge().answer('get_doc_template', { content: '# propia', found: true }),
      cycle: { projectPath: '/p' },
    });
    await saved.settle();
    expect((saved.element.querySelector('textarea') as HTMLTextAreaElement).value).toBe('# propia');

    const unreadable = await renderPage(DocTemplateComponent, {
      bridge: new FakeBridge().fail('get_doc_template', 'Permission denied (os error 13)'),
      cycle: { projectPath: '/p' },
    });
    await unreadable.settle();
    expect(unreadable.element.querySelector('[role=alert]')?.textContent).toBe(
      'Permission denied (os error 13)',
    );
    expect((unreadable.element.querySelector('textarea') as HTMLTextAreaElement).value).toBe(
      DEFAULT_TEMPLATE,
    );
  });

  it('a failed save shows its text in the alert', async () => {
    const view = await renderPage(DocTemplateComponent, {
      bridge: new FakeBridge()
        .answer('get_doc_template', { content: '', found: false })
        .fail('save_doc_template', 'Permission denied (os error 13)'),
      cycle: { projectPath: '/p' },
    });
    view.button('Guardar plantilla').click();
    await view.settle();
    expect(view.element.querySelector('[role=alert]')?.textContent).toBe(
      'Permission denied (os error 13)',
    );
  });
});

describe('SpecsReviewComponent', () => {
  it('on its route shows only its heading and the empty text', async () => {
    const view = await renderPage(SpecsReviewComponent);
    expect(view.element.querySelector('h1')?.textContent).toBe('Revisión de specs');
    expect(view.text()).toBe('Revisión de specsNo hay specs para revisar.');
    expect(view.element.querySelectorAll('button, input, textarea')).toHaveLength(0);
  });

  it('an emptied spec warns twice and blocks approval; edited specs are approved whole', async () => {
    const specs = [
      { id: 'RF-1', type: 'req', title: 'A', content: 'a' },
      { id: 'ADR-1', type: 'adr', title: 'B', content: 'b' },
    ];
    const view = await renderPage(SpecsReviewComponent, { inputs: { specs } });
    const approved: unknown[] = [];
    view.page.approved.subscribe((list) => approved.push(list));
    const areas = view.element.querySelectorAll('textarea');
    view.type(areas[0], '  ');
    await view.settle();
    expect(view.element.querySelectorAll('.warn')).toHaveLength(2);
    expect(view.text()).toContain('Modificado');
    view.button('Aprobar todos (1)').click();
    expect(view.toasts()).toEqual([
      'danger: 1 spec(s) con contenido vacío. Rellena antes de aprobar.',
    ]);
    expect(approved).toEqual([]);
    view.type(areas[0], 'nuevo');
    await view.settle();
    view.button('Aprobar todos (2)').click();
    expect(approved).toEqual([
      [
        { id: 'RF-1', type: 'req', title: 'A', content: 'nuevo', modified: true, warning: null },
        { id: 'ADR-1', type: 'adr', title: 'B', content: 'b' },
      ],
    ]);
  });
});
