// The shell's own services: version, window, dialogs and opener.

import { Bridge, default_bridge, type Unlisten } from "./bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
  multiple?: boolean;
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface FolderOptions {
  title?: string;
  defaultPath?: string;
}

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

export interface AskOptions extends MessageOptions {
  okLabel: string;
  cancelLabel: string;
}

export function create_shell(bridge: () => Bridge) {
  const service = <T>(name: string, op: string, args: object = {}): Promise<T> =>
    bridge().service(name, op, args) as Promise<T>;

  return {
    app_version: () => service<string>("app", "version"),

    // From now on the window's close button asks the page first; the handler decides.
    async guard_close(on_close_requested: () => void): Promise<Unlisten> {
      const unlisten = await bridge().on_close_requested(on_close_requested);
      try {
        await service<null>("window", "guard_close");
      } catch (error) {
        unlisten();
        throw error;
      }
      return unlisten;
    },

    destroy_window: () => service<null>("window", "destroy"),

    // A path, a list of paths with `multiple`, or null when cancelled.
    open_dialog: (options: OpenOptions = {}) =>
      service<string | string[] | null>("dialog", "open", options),
    folder_dialog: (options: FolderOptions = {}) =>
      service<string | null>("dialog", "open", { ...options, directory: true }),
    save_dialog: (options: SaveOptions = {}) => service<string | null>("dialog", "save", options),

    message: (message: string, options: MessageOptions = {}) =>
      service<null>("dialog", "message", { ...options, message }),
    // True for the OK button, false for cancel.
    ask: (message: string, options: AskOptions) =>
      service<boolean>("dialog", "ask", { ...options, message }),

    open_url: (url: string) => service<null>("opener", "open_url", { url }),
    reveal: (path: string) => service<null>("opener", "reveal", { path }),
  };
}

export type Shell = ReturnType<typeof create_shell>;

export const shell: Shell = create_shell(default_bridge);
