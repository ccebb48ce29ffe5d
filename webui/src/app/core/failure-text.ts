import { HttpErrorResponse } from '@angular/common/http';

/**
 * A failure in words for a message: the platform's `detail` text, else the
 * status, for a REST answer; a native command's error text as it came; the
 * message of an error object (the bridge's own refusals are errors).
 */
export function failureText(error: unknown): string {
  if (error instanceof HttpErrorResponse) {
    const detail = platformDetail(error);
    if (detail !== null) return detail;
    return error.status === 0 ? 'sin conexión' : `HTTP ${error.status}`;
  }
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  return String(error);
}

/** A failure for the user: what happened and what to do, and the text it came as. */
export interface FailureReport {
  /** Spanish, says what to do when a common cause is recognised. */
  cause: string;
  /** The native or HTTP text as it came; null when the cause already is that text. */
  original: string | null;
}

const SIGN_IN_AGAIN = 'La sesión ha caducado o el token ya no es válido: vuelve a iniciar sesión.';
const UNREACHABLE =
  'No se puede conectar con la plataforma: comprueba la conexión y la dirección de la plataforma.';
const PLATFORM_DOWN =
  'La plataforma no ha podido atender la petición: inténtalo de nuevo en unos minutos.';
const FORBIDDEN = 'Tu usuario no tiene permiso para esta acción.';
const DAMAGED = 'La plataforma envió un archivo dañado o incompleto: vuelve a intentarlo.';

// A file-system error of something standing where the sync writes. The
// native text is either the bare system text or "<path>: <system text>"; a
// path may itself hold ": ", so the path is all before the last one.
const BLOCKING_FILE =
  /^(?:(.+): )?(Not a regular file|File exists \(os error 17\)|Is a directory \(os error 21\)|Not a directory \(os error 20\)|Directory not empty \(os error 39\))$/;

const BLOCKING_ADVICE = 'muévelo o bórralo y vuelve a sincronizar.';

function platformDetail(error: HttpErrorResponse): string | null {
  const detail = (error.error as { detail?: unknown } | null)?.detail;
  return typeof detail === 'string' && detail !== '' ? detail : null;
}

function causeOfStatus(status: number): string | null {
  if (status === 0) return UNREACHABLE;
  if (status === 401) return SIGN_IN_AGAIN;
  if (status === 403) return FORBIDDEN;
  if (status >= 500) return PLATFORM_DOWN;
  return null;
}

function causeOfNativeText(text: string): string | null {
  // First: a path may hold any of the words looked for below.
  const blocking = BLOCKING_FILE.exec(text);
  if (blocking) {
    return blocking[1]
      ? `Un archivo impide la sincronización: ${blocking[1]}. Para seguir, ${BLOCKING_ADVICE}`
      : `Un archivo de ~/.claude impide la sincronización: ${BLOCKING_ADVICE}`;
  }
  const status = /^Server returned (\d{3})\b/.exec(text);
  if (status) return causeOfStatus(Number(status[1]));
  if (
    /^Download failed: |Could(?:n't| not) (?:connect|resolve)|Connection refused|Timeout was reached|no progress/i.test(
      text,
    )
  ) {
    return UNREACHABLE;
  }
  if (/gzip|unexpected end of (?:the )?archive|archive entry cut short|invalid tar/i.test(text)) {
    return DAMAGED;
  }
  return null;
}

/**
 * The cause of a failure in the user's language: an expired token, the
 * platform unreachable or failing, a damaged download, a file in the way of
 * the sync. The platform's `detail` is shown when it sends one; an unknown
 * native text is shown as it came.
 */
export function describeFailure(error: unknown): FailureReport {
  if (error instanceof HttpErrorResponse) {
    const detail = platformDetail(error);
    const status = error.status === 0 ? 'sin conexión' : `HTTP ${error.status}`;
    const cause = causeOfStatus(error.status);
    if (cause === null) return { cause: detail ?? status, original: detail ? status : null };
    return { cause: detail ? `${cause} ${detail}` : cause, original: status };
  }
  const text = failureText(error);
  const cause = causeOfNativeText(text);
  return cause === null ? { cause: text, original: null } : { cause, original: text };
}

/** `describeFailure` on one line, the original text in brackets. */
export function failureMessage(error: unknown): string {
  const report = describeFailure(error);
  return report.original ? `${report.cause} (${report.original})` : report.cause;
}
