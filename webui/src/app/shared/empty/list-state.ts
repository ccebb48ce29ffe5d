import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/**
 * What a list shows before its first answer: that it is loading, or that the
 * load failed. An empty list is "no results" only once the platform answered.
 */
@Component({
  selector: 'vn-list-state',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="empty" role="status">
      @if (failed()) {
        <h3 class="empty__title">No se pudo cargar {{ what() }}</h3>
        <p class="empty__message">Comprueba la conexión con la plataforma y vuelve a intentarlo.</p>
      } @else {
        <span class="list-spinner" aria-hidden="true"></span>
        <h3 class="empty__title">Cargando {{ what() }}…</h3>
      }
    </div>
  `,
})
export class VnListState {
  /** The list's name after "Cargando", e.g. "usuarios". */
  readonly what = input.required<string>();
  readonly failed = input(false);
}
