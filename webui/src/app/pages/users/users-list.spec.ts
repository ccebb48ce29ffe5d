import { TestBed } from '@angular/core/testing';

import { AdminUser } from '../../core/api-types';
import { ExportService } from '../../core/export.service';
import { PageHarness, pageProviders } from '../../testing/page-harness';
import { UsersListComponent } from './users-list';

const LIST = '/api/v1/admin/users';

const USERS: AdminUser[] = [
  {
    id: 'u1',
    email: 'ana@example.com',
    fullName: 'Ana Pérez',
    createdAt: new Date(2026, 2, 4, 10).toISOString(),
  },
  { id: 'u2', email: 'luis@corp.io', fullName: 'Luis Gómez', createdAt: '' },
];

describe('UsersListComponent', () => {
  let view: PageHarness<UsersListComponent>;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: pageProviders() });
    view = new PageHarness(UsersListComponent);
  });

  afterEach(() => {
    vi.useRealTimers();
    view.http.verify();
  });

  const row = (i: number) => view.element.querySelectorAll('tbody tr')[i] as HTMLElement;
  const dialog = (selector: string) => view.element.querySelector(selector) as HTMLElement;

  it('lists the users with avatar, id, e-mail and creation date; counts them all', () => {
    expect(view.element.querySelector('[aria-busy="true"]')).not.toBeNull();
    view.answer('GET', LIST, USERS);
    expect(view.element.querySelector('[aria-busy="true"]')).toBeNull();
    expect(view.text()).toContain('2 usuarios totales');
    expect(view.text(row(0))).toBe('AP Ana Pérez u1 ana@example.com 04/03/2026');
    expect(view.text(row(1))).toContain('—');
    expect(view.button('Editar', row(0)).getAttribute('title')).toBe('Editar');
  });

  it('searches name and e-mail after 250 ms; exports the filtered users', () => {
    vi.useFakeTimers();
    view.answer('GET', LIST, USERS);
    view.type(view.element.querySelector('vn-search input') as HTMLInputElement, 'CORP');
    vi.advanceTimersByTime(250);
    view.fixture.detectChanges();
    expect(view.element.querySelectorAll('tbody tr').length).toBe(1);
    const exportCsv = vi
      .spyOn(TestBed.inject(ExportService), 'exportCsv')
      .mockImplementation(() => undefined);
    view.click('Exportar CSV');
    expect(exportCsv).toHaveBeenCalledWith(
      [USERS[1]],
      ['id', 'email', 'fullName', 'createdAt'],
      'users',
    );

    view.type(view.element.querySelector('vn-search input') as HTMLInputElement, 'nadie');
    vi.advanceTimersByTime(250);
    view.fixture.detectChanges();
    expect(view.text()).toContain('Sin resultados Prueba a ajustar la búsqueda.');
  });

  describe('create dialog', () => {
    const create = () => dialog('app-create-user-dialog');

    beforeEach(() => {
      view.answer('GET', LIST, USERS);
      view.click('Crear usuario');
    });

    it.each([
      [' ana@x.io', 'Ana Pérez', false],
      ['ana@x', 'Ana Pérez', false],
      ['ana@x.io', 'A', false],
      ['ana@x.io', ' A ', false],
      ['ana@x.io', 'Al', true],
    ])('e-mail %j and name %j: enabled %s', (email, name, enabled) => {
      const [emailInput, nameInput] = Array.from(create().querySelectorAll('input'));
      view.type(emailInput, email);
      view.type(nameInput, name);
      expect(view.button('Crear usuario', create()).disabled).toBe(!enabled);
    });

    it.each([
      [409, { detail: 'dup' }, 'Ya existe un usuario con ese email.'],
      [422, { detail: 'Dominio no permitido' }, 'Dominio no permitido'],
      [500, null, 'No se pudo crear el usuario'],
    ])('a %i refusal shows %j in the dialog', (status, body, message) => {
      const [emailInput, nameInput] = Array.from(create().querySelectorAll('input'));
      view.type(emailInput, 'ana@x.io');
      view.type(nameInput, 'Ana');
      view.click('Crear usuario', create());
      view.fail('POST', LIST, status, body);
      expect(view.text(create())).toContain(message);
    });

    it('sends both trimmed, closes, says so and reloads', () => {
      const [emailInput, nameInput] = Array.from(create().querySelectorAll('input'));
      view.type(emailInput, 'eva@x.io');
      view.type(nameInput, '  Eva Ruiz  ');
      view.click('Crear usuario', create());
      const request = view.answer('POST', LIST, {
        id: 'u3',
        email: 'eva@x.io',
        fullName: 'Eva Ruiz',
        createdAt: '',
      });
      expect(request.request.body).toEqual({ email: 'eva@x.io', fullName: 'Eva Ruiz' });
      expect(create()).toBeNull();
      expect(view.toasts()).toEqual(['info: Usuario eva@x.io creado']);
      view.answer('GET', LIST, USERS);
    });
  });

  describe('edit dialog', () => {
    const edit = () => dialog('app-edit-user-dialog');

    beforeEach(async () => {
      view.answer('GET', LIST, USERS);
      view.click('Editar', row(0));
      await view.settle();
    });

    it('shows the e-mail read-only and the name with the focus; a blank name cannot be saved', () => {
      const [email, name] = Array.from(edit().querySelectorAll('input'));
      expect(email.readOnly).toBe(true);
      expect(email.value).toBe('ana@example.com');
      expect(name.value).toBe('Ana Pérez');
      expect(document.activeElement).toBe(name);
      view.type(name, '   ');
      expect(view.button('Guardar', edit()).disabled).toBe(true);
    });

    it('saves the trimmed name, says so and reloads; a refusal shows its detail', () => {
      const name = edit().querySelectorAll('input')[1];
      view.type(name, ' Ana P. ');
      view.click('Guardar', edit());
      view.fail('PATCH', '/api/v1/admin/users/u1', 400, { detail: 'Nombre reservado' });
      expect(view.text(edit())).toContain('Nombre reservado');
      view.click('Guardar', edit());
      const request = view.answer('PATCH', '/api/v1/admin/users/u1', {
        ...USERS[0],
        fullName: 'Ana P.',
      });
      expect(request.request.body).toEqual({ fullName: 'Ana P.' });
      expect(edit()).toBeNull();
      expect(view.toasts()).toEqual(['info: Usuario actualizado']);
      view.answer('GET', LIST, USERS);
    });
  });

  describe('deletion', () => {
    const confirm = () => dialog('vn-confirm-danger');

    beforeEach(() => {
      view.answer('GET', LIST, USERS);
      view.click('Eliminar', row(0));
      view.type(confirm().querySelector('input')!, 'ana@example.com');
      view.click('Eliminar usuario', confirm());
    });

    it('asks for the e-mail, deletes, says so and reloads', () => {
      view.answer('DELETE', '/api/v1/admin/users/u1', null);
      expect(view.toasts()).toEqual(['info: Usuario ana@example.com eliminado']);
      expect(confirm()).toBeNull();
      view.answer('GET', LIST, [USERS[1]]);
      expect(view.text()).toContain('1 usuarios totales');
    });

    it.each([
      [
        409,
        { orgs: ['acme', 'beta-labs'] },
        'danger: No se puede borrar: único OWNER de acme, beta-labs.',
      ],
      [409, { detail: 'conflict' }, 'danger: No se pudo eliminar el usuario.'],
      [500, null, 'danger: No se pudo eliminar el usuario.'],
    ])('a %i refusal with %j warns and closes the confirmation', (status, body, toast) => {
      view.fail('DELETE', '/api/v1/admin/users/u1', status, body);
      expect(view.toasts()).toEqual([toast]);
      expect(confirm()).toBeNull();
      expect(view.pending()).toEqual([]);
    });
  });

  it('shows names as text', () => {
    view.answer('GET', LIST, [{ ...USERS[0], fullName: '<b onmouseover=alert(1)>x</b>' }]);
    expect(view.element.querySelector('tbody b')).toBeNull();
    expect(view.text(row(0))).toContain('<b onmouseover=alert(1)>x</b>');
  });
});
