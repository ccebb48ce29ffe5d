import { Injectable, inject } from '@angular/core';

import { BRIDGE_KEY } from './bridge/bridge-key';
import { CommandInvoker, CommandName, CommandResult, InvokeArgs } from './bridge/commands';
import { BridgeEvent, EventLineReader } from './bridge/event-lines';

/** Ends one subscription made with `NativeBridgeService.listen`. */
export type UnlistenFn = () => Promise<void>;

type Handler = (payload: unknown) => void;

const RECONNECT_DELAY_MS = 500;

/**
 * The interface's only way to the native side: named commands with a JSON
 * arguments object over the loopback bridge, and the native events. A call
 * resolves with the command's value or rejects with its error text as a plain
 * string. Outside the desktop app (no key) every call rejects before anything
 * is sent.
 */
@Injectable({ providedIn: 'root' })
export class NativeBridgeService implements CommandInvoker {
  private readonly key = inject(BRIDGE_KEY);
  readonly isDesktop: boolean = this.key !== null;

  private readonly handlers = new Map<number, { event: string; handler: Handler }>();
  private stream: { controller: AbortController; opened: Promise<void> } | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;

  invoke<C extends CommandName>(command: C, ...args: InvokeArgs<C>): Promise<CommandResult<C>> {
    if (this.key === null) {
      return Promise.reject(new Error(`Puente de escritorio no disponible: no se puede ejecutar ${command}`));
    }
    return this.post<CommandResult<C>>(command, args[0] ?? {});
  }

  /**
   * Calls `handler` with the payload of every `event` from now on. The stream
   * is open before the subscription is registered, so nothing emitted after
   * this resolves is missed.
   */
  async listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
    if (this.key === null) {
      throw new Error(`Puente de escritorio no disponible: no se puede escuchar ${event}`);
    }
    await this.openStream();
    const id = await this.invoke('plugin:event|listen', { event });
    this.handlers.set(id, { event, handler: handler as Handler });
    return () => this.unlisten(event, id);
  }

  private async unlisten(event: string, id: number): Promise<void> {
    if (!this.handlers.delete(id)) return;
    if (this.handlers.size === 0) this.closeStream();
    await this.invoke('plugin:event|unlisten', { event, eventId: id });
  }

  private async post<T>(command: string, args: object): Promise<T> {
    let response: Response;
    try {
      response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${this.key}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
        cache: 'no-store',
      });
    } catch (error) {
      throw `No se pudo contactar con la aplicación de escritorio (${command}): ${String(error)}`;
    }
    const body = await response.text();
    if (response.status === 200) return (body === '' ? null : JSON.parse(body)) as T;
    if (response.status === 400) throw errorText(body);
    throw `La aplicación de escritorio rechazó ${command} (HTTP ${response.status})`;
  }

  private openStream(): Promise<void> {
    if (this.stream) return this.stream.opened;
    const controller = new AbortController();
    const opened = fetch('/events', {
      headers: { Authorization: `Bearer ${this.key}` },
      cache: 'no-store',
      signal: controller.signal,
    }).then((response) => {
      if (!response.ok || !response.body) {
        throw `No se pudieron recibir eventos de la aplicación de escritorio (HTTP ${response.status})`;
      }
      void this.pump(response.body.getReader(), controller);
    });
    const stream = { controller, opened };
    this.stream = stream;
    opened.catch(() => {
      if (this.stream === stream) this.stream = null;
    });
    return opened;
  }

  private async pump(reader: ReadableStreamDefaultReader<Uint8Array>, controller: AbortController) {
    const lines = new EventLineReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const event of lines.push(value)) this.deliver(event);
      }
    } catch {
      // Aborted or cut: handled below.
    }
    if (this.stream?.controller !== controller) return;
    this.stream = null;
    // The server ends a stream whose reader fell behind; come back while anyone listens.
    if (this.handlers.size > 0 && !controller.signal.aborted) this.scheduleReconnect();
  }

  private scheduleReconnect() {
    if (this.reconnectTimer !== null) return;
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      if (this.handlers.size > 0) this.openStream().catch(() => this.scheduleReconnect());
    }, RECONNECT_DELAY_MS);
  }

  private closeStream() {
    if (this.reconnectTimer !== null) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stream?.controller.abort();
    this.stream = null;
  }

  private deliver(message: BridgeEvent) {
    for (const { event, handler } of [...this.handlers.values()]) {
      if (event !== message.event) continue;
      try {
        handler(message.payload);
      } catch (error) {
        console.error(error);
      }
    }
  }
}

/** The bridge answers an error as a JSON string; anything else is passed on as it came. */
function errorText(body: string): string {
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'string') return parsed;
  } catch {
    // Not JSON.
  }
  return body;
}
