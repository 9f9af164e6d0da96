// A stand-in for the shell's channel object, for tests: records what the page sends and
// lets a test answer calls and emit events as the native side would.

import type { ChannelObject, Signal } from "./bridge";

class FakeSignal<F extends (...args: never[]) => void> implements Signal<F> {
  readonly handlers = new Set<F>();
  connect(handler: F): void {
    this.handlers.add(handler);
  }
  disconnect(handler: F): void {
    this.handlers.delete(handler);
  }
  emit(...args: Parameters<F>): void {
    for (const handler of this.handlers) handler(...args);
  }
}

export interface SentCall {
  id: string;
  command: string; // the command, or "service/op" for a shell service
  json: string;
}

export function fake_channel() {
  const sent: SentCall[] = [];
  const answered = new FakeSignal<(callId: string, ok: boolean, json: string) => void>();
  const event = new FakeSignal<(name: string, payloadJson: string) => void>();
  const closeRequested = new FakeSignal<() => void>();
  const object: ChannelObject = {
    invoke(id, command, json) {
      sent.push({ id, command, json });
    },
    service(id, service, op, json) {
      sent.push({ id, command: `${service}/${op}`, json });
    },
    answered,
    event,
    closeRequested,
  };
  return {
    object,
    sent,
    answer(id: string, ok: boolean, value: unknown) {
      answered.emit(id, ok, JSON.stringify(value));
    },
    answer_text(id: string, ok: boolean, json: string) {
      answered.emit(id, ok, json);
    },
    emit(name: string, payload: unknown) {
      event.emit(name, JSON.stringify(payload));
    },
    emit_text(name: string, json: string) {
      event.emit(name, json);
    },
    request_close() {
      closeRequested.emit();
    },
  };
}

// Lets pending promise callbacks and the bridge's connection step run.
export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
