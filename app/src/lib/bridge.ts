// The page's end of the QWebChannel link to the native side. Every value crosses as JSON
// text in both directions, so key order survives (Qt's own JSON types would re-sort it).

export interface Signal<F extends (...args: never[]) => void> {
  connect(handler: F): void;
  disconnect(handler: F): void;
}

// The object that the shell registers on the channel as "velmar".
export interface ChannelObject {
  invoke(callId: string, command: string, argsJson: string): void;
  service(callId: string, service: string, op: string, argsJson: string): void;
  answered: Signal<(callId: string, ok: boolean, json: string) => void>;
  event: Signal<(name: string, payloadJson: string) => void>;
  closeRequested: Signal<() => void>;
}

export type Connector = () => Promise<ChannelObject>;
export type Unlisten = () => void;

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    QWebChannel?: new (
      transport: unknown,
      ready: (channel: { objects: Record<string, unknown> }) => void,
    ) => unknown;
  }
}

// The shell injects qwebchannel.js and its transport before our script runs.
export function qt_connector(): Promise<ChannelObject> {
  return new Promise((resolve, reject) => {
    const transport = window.qt?.webChannelTransport;
    const Channel = window.QWebChannel;
    if (!transport || !Channel) {
      reject(new Error("The native bridge is not available"));
      return;
    }
    new Channel(transport, (channel) => {
      const object = channel.objects["velmar"] as ChannelObject | undefined;
      if (object) resolve(object);
      else reject(new Error("The native bridge has no velmar object"));
    });
  });
}

export class Bridge {
  private readonly connector: Connector;
  private object: Promise<ChannelObject> | null = null;
  private next_id = 1;
  private readonly pending = new Map<string, Pending>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly close_handlers = new Set<() => void>();

  constructor(connector: Connector) {
    this.connector = connector;
  }

  // Connects on first use, so that merely importing the API touches no globals.
  private channel(): Promise<ChannelObject> {
    if (!this.object) {
      this.object = this.connector().then((object) => {
        object.answered.connect((id, ok, json) => this.on_answered(id, ok, json));
        object.event.connect((name, json) => this.on_event(name, json));
        object.closeRequested.connect(() => this.deliver_close_request());
        return object;
      });
    }
    return this.object;
  }

  // A program command; settles with the parsed answer or the parsed error value.
  call(command: string, args: object): Promise<unknown> {
    return this.send((object, id, json) => object.invoke(id, command, json), args);
  }

  // One of the shell's own services (dialogs, window, opener, version).
  service(service: string, op: string, args: object): Promise<unknown> {
    return this.send((object, id, json) => object.service(id, service, op, json), args);
  }

  async listen(name: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    await this.channel();
    // A wrapper per subscription, so the same handler listening twice unlistens once.
    const entry = (payload: unknown) => handler(payload);
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(entry);
    return () => {
      this.listeners.get(name)?.delete(entry);
    };
  }

  async on_close_requested(handler: () => void): Promise<Unlisten> {
    await this.channel();
    const entry = () => handler();
    this.close_handlers.add(entry);
    return () => {
      this.close_handlers.delete(entry);
    };
  }

  private async send(
    post: (object: ChannelObject, id: string, json: string) => void,
    args: object,
  ): Promise<unknown> {
    const json = JSON.stringify(args);
    const object = await this.channel();
    const id = String(this.next_id++);
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        post(object, id, json);
      } catch (error) {
        this.pending.delete(id);
        reject(error);
      }
    });
  }

  private on_answered(id: string, ok: boolean, json: string): void {
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    let value: unknown;
    try {
      value = JSON.parse(json);
    } catch (error) {
      call.reject(error);
      return;
    }
    if (ok) call.resolve(value);
    else call.reject(value);
  }

  private on_event(name: string, json: string): void {
    const set = this.listeners.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload = JSON.parse(json);
    } catch (error) {
      console.error(`event ${name}: unreadable payload`, error);
      return;
    }
    // Copy first: a handler may unlisten while we dispatch.
    for (const handler of [...set]) run_isolated(() => handler(payload));
  }

  private deliver_close_request(): void {
    for (const handler of [...this.close_handlers]) run_isolated(handler);
  }
}

// One failing listener must not keep the others from hearing the event.
function run_isolated(fn: () => void): void {
  try {
    fn();
  } catch (error) {
    console.error(error);
  }
}

let shared: Bridge | null = null;

export function default_bridge(): Bridge {
  if (!shared) shared = new Bridge(qt_connector);
  return shared;
}
