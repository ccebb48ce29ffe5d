import { Component } from '@angular/core';

import { VnEmpty } from '../../shared/empty/empty';

/** Stands in for a page that this version does not have yet. */
@Component({
  selector: 'app-pending-page',
  imports: [VnEmpty],
  template: `
    <div class="content__inner">
      <vn-empty
        icon="info"
        title="Página aún no disponible"
        message="Esta sección todavía no está disponible en esta versión."
      />
    </div>
  `,
})
export class PendingPage {}
