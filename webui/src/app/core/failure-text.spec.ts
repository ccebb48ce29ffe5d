import { HttpErrorResponse } from '@angular/common/http';

import { describeFailure, failureMessage, failureText } from './failure-text';

describe('failureText', () => {
  it.each<[string, unknown, string]>([
    [
      'a native error text as it came',
      "El directorio 'x' no existe",
      "El directorio 'x' no existe",
    ],
    [
      "the message of the bridge's own refusal",
      new Error('Puente no disponible'),
      'Puente no disponible',
    ],
    ['the message of an error-like object', { message: 'roto' }, 'roto'],
    ['the object itself when its message is empty', { message: '' }, '[object Object]'],
    ['a value of no known shape', 42, '42'],
    [
      "the platform's detail",
      new HttpErrorResponse({ status: 409, error: { detail: 'ya existe' } }),
      'ya existe',
    ],
    [
      'the status without a detail',
      new HttpErrorResponse({ status: 503, error: null }),
      'HTTP 503',
    ],
    ['no connection for status 0', new HttpErrorResponse({ status: 0 }), 'sin conexión'],
  ])('gives %s', (_, error, text) => {
    expect(failureText(error)).toBe(text);
  });
});

describe('describeFailure', () => {
  const signIn = 'La sesión ha caducado o el token ya no es válido: vuelve a iniciar sesión.';
  const unreachable =
    'No se puede conectar con la plataforma: comprueba la conexión y la dirección de la plataforma.';
  it.each<[string, unknown, string | RegExp, string | null]>([
    [
      'a 401 from the bridge',
      'Server returned 401 Unauthorized',
      signIn,
      'Server returned 401 Unauthorized',
    ],
    ['a 401 from the platform', new HttpErrorResponse({ status: 401 }), signIn, 'HTTP 401'],
    [
      'a 500 with its detail',
      new HttpErrorResponse({ status: 500, error: { detail: 'base de datos caída' } }),
      /inténtalo de nuevo en unos minutos\. base de datos caída$/,
      'HTTP 500',
    ],
    ['no connection', new HttpErrorResponse({ status: 0 }), unreachable, 'sin conexión'],
    [
      'a refused download',
      "Download failed: Couldn't connect to server",
      unreachable,
      "Download failed: Couldn't connect to server",
    ],
    ['a damaged archive', 'invalid gzip header', /archivo dañado/, 'invalid gzip header'],
    [
      "a 409's detail as the cause",
      new HttpErrorResponse({ status: 409, error: { detail: 'El slug ya existe' } }),
      'El slug ya existe',
      'HTTP 409',
    ],
    [
      'an unknown native text as it came',
      'Cannot read settings.json',
      'Cannot read settings.json',
      null,
    ],
  ])('names %s', (_, error, cause, original) => {
    const report = describeFailure(error);
    if (typeof cause === 'string') expect(report.cause).toBe(cause);
    else expect(report.cause).toMatch(cause);
    expect(report.original).toBe(original);
  });

  it.each<[string, string, string]>([
    [
      'a relative path',
      'skills/a/SKILL.md: File exists (os error 17)',
      'Un archivo impide la sincronización: skills/a/SKILL.md. Para seguir, muévelo o bórralo y vuelve a sincronizar.',
    ],
    [
      'an absolute path holding ": " and words of other causes',
      '/home/ana/.claude/skills/gzip: Connection refused/x: Not a regular file',
      'Un archivo impide la sincronización: /home/ana/.claude/skills/gzip: Connection refused/x. Para seguir, muévelo o bórralo y vuelve a sincronizar.',
    ],
    [
      'a folder where a file goes',
      '/home/ana/.claude/agents/reviewer.md: Is a directory (os error 21)',
      'Un archivo impide la sincronización: /home/ana/.claude/agents/reviewer.md. Para seguir, muévelo o bórralo y vuelve a sincronizar.',
    ],
    [
      'a file where a folder goes',
      'agents: Not a directory (os error 20)',
      'Un archivo impide la sincronización: agents. Para seguir, muévelo o bórralo y vuelve a sincronizar.',
    ],
    [
      'the bare text of today',
      'Not a regular file',
      'Un archivo de ~/.claude impide la sincronización: muévelo o bórralo y vuelve a sincronizar.',
    ],
    [
      'the bare os error',
      'File exists (os error 17)',
      'Un archivo de ~/.claude impide la sincronización: muévelo o bórralo y vuelve a sincronizar.',
    ],
  ])('names a file that blocks the sync: %s, keeping the native text', (_, text, cause) => {
    expect(describeFailure(text)).toEqual({ cause, original: text });
  });

  it.each([
    'skills/a: Permission denied (os error 13)',
    'File exists (os error 17) while renaming',
    ': Not a regular file',
  ])('leaves %j as it came: not a file in the way', (text) => {
    expect(describeFailure(text)).toEqual({ cause: text, original: null });
  });

  it('puts the original text beside the cause on one line', () => {
    expect(failureMessage('Server returned 401 Unauthorized')).toBe(
      `${signIn} (Server returned 401 Unauthorized)`,
    );
    expect(failureMessage('roto')).toBe('roto');
  });
});
