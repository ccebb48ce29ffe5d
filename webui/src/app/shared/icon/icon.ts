import { ChangeDetectionStrategy, Component, input } from '@angular/core';

/**
 * One line icon on a 24-unit grid, stroked in the current text colour. Every
 * drawing is a fixed template; a name outside the set draws an empty box.
 */
@Component({
  selector: 'vn-icon',
  changeDetection: ChangeDetectionStrategy.OnPush,
  templateUrl: './icon.html',
  host: { class: 'vn-icon' },
})
export class VnIcon {
  readonly name = input<string>('');
  readonly size = input<number>(16);
}
