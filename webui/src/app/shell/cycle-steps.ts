import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';

/** The development cycle's pages in the order a cycle walks them. */
export const CYCLE_STEPS: ReadonlyArray<{ label: string; route: string }> = [
  { label: 'Configuración', route: '/tarvo/config' },
  { label: 'Verificación', route: '/tarvo/env-check' },
  { label: 'Sesión', route: '/tarvo/session' },
  { label: 'Tests', route: '/tarvo/playwright' },
  { label: 'Diff', route: '/tarvo/diff' },
  { label: 'Revisión', route: '/tarvo/review' },
];

/** Whether an address belongs to one of the cycle's pages. */
export function isCycleUrl(url: string): boolean {
  const path = url.split(/[?#]/)[0];
  return CYCLE_STEPS.some((step) => step.route === path);
}

/** The step bar above every cycle page: each step one click away, the current one marked. */
@Component({
  selector: 'app-cycle-steps',
  imports: [RouterLink, RouterLinkActive],
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <nav class="steps" aria-label="Pasos del tarvo">
      <ol class="steps__list">
        @for (step of steps; track step.route; let i = $index) {
          <li class="steps__item">
            <a
              class="steps__link"
              [routerLink]="step.route"
              routerLinkActive="steps__link--current"
              ariaCurrentWhenActive="step"
              ><span class="steps__number">{{ i + 1 }}</span> {{ step.label }}</a
            >
          </li>
        }
      </ol>
    </nav>
  `,
  styles: `
    :host {
      display: block;
      max-width: 1280px;
      margin: 0 auto;
      padding: var(--pad-page-y) var(--pad-page-x) 0;
    }
    .steps__list {
      display: flex;
      flex-wrap: wrap;
      gap: 4px;
      list-style: none;
      margin: 0;
      padding: 0;
    }
    .steps__item + .steps__item::before {
      content: '→';
      margin-right: 4px;
      color: var(--text-muted);
    }
    .steps__link {
      display: inline-flex;
      align-items: center;
      gap: 6px;
      padding: 4px 10px;
      border-radius: 999px;
      font-size: 12px;
      color: var(--text-muted);
      text-decoration: none;
    }
    .steps__link:hover {
      background: var(--surface-hover);
    }
    .steps__link:focus-visible {
      outline: 2px solid var(--primary);
      outline-offset: 2px;
    }
    .steps__link--current {
      background: var(--primary);
      color: var(--text-on-accent);
      font-weight: 600;
    }
    .steps__number {
      font-variant-numeric: tabular-nums;
    }
  `,
})
export class CycleSteps {
  protected readonly steps = CYCLE_STEPS;
}
