import { NativeBridgeService } from '../core/native-bridge.service';

export interface BridgeCall {
  command: string;
  args: Record<string, unknown> | undefined;
}

type Answer = (args: Record<string, unknown> | undefined) => unknown;

/**
 * Stands in for the native side: records every command with its arguments and
 * answers from a table. An answer function that throws rejects the call with
 * what it threw, as the bridge rejects with the command's error text; a
 * command without an answer is rejected the way the dispatcher rejects an
 * unknown name.
 */
export class FakeBridge {
  readonly calls: BridgeCall[] = [];
  private readonly answers = new Map<string, Answer>();

  constructor(readonly isDesktop = true) {}

  answer(command: string, answer: Answer): this;
  answer(command: string, value: unknown): this;
  answer(command: string, value: unknown): this {
    this.answers.set(command, typeof value === 'function' ? (value as Answer) : () => value);
    return this;
  }

  fail(command: string, text: string): this {
    this.answers.set(command, () => {
      throw text;
    });
    return this;
  }

  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    this.calls.push({ command, args });
    if (!this.isDesktop) return Promise.reject(new Error(`no desktop bridge: ${command}`));
    const answer = this.answers.get(command);
    if (!answer) return Promise.reject(`Command ${command} not found`);
    try {
      return Promise.resolve(answer(args) as T);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  provider() {
    return { provide: NativeBridgeService, useValue: this };
  }
}
