import { HttpErrorResponse } from '@angular/common/http';

import { failureText } from './failure-text';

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
