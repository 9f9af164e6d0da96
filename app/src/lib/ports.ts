// Choosing MIDI ports and naming the connected instrument.

import type { PortList } from "./types";

export interface ConnectedPorts {
  input: string;
  output: string;
}

export interface Chosen {
  input: number;
  output: number;
}

export function is_prophet_port(name: string | null | undefined): boolean {
  return !!name && name.toLowerCase().includes("prophet 12");
}

function choose(old_name: string | null, names: readonly string[]): number {
  if (old_name !== null) {
    const kept = names.indexOf(old_name);
    if (kept >= 0) return kept;
  }
  return names.findIndex(is_prophet_port);
}

// A port chosen by hand stays chosen while its name is listed; otherwise a Prophet 12 port
// is taken when there is one.
export function pick_ports(old_list: PortList, chosen: Chosen, new_list: PortList): Chosen {
  const old_input = old_list.inputs[chosen.input] ?? null;
  const old_output = old_list.outputs[chosen.output] ?? null;
  return {
    input: choose(chosen.input >= 0 ? old_input : null, new_list.inputs),
    output: choose(chosen.output >= 0 ? old_output : null, new_list.outputs),
  };
}

export function ports_still_listed(ports: ConnectedPorts, list: PortList): boolean {
  return list.inputs.includes(ports.input) && list.outputs.includes(ports.output);
}

export function model_label(ports: ConnectedPorts | null): string {
  const name = ports?.input.toLowerCase() ?? "";
  if (name.includes("module")) return "Prophet 12 Module";
  if (name.includes("keyboard")) return "Prophet 12 Keyboard";
  return "Prophet 12";
}

export const LOST_TEXT =
  "The Prophet 12 is no longer there (unplugged or switched off). It connects again when it comes back.";

// How the native side's failures begin when the instrument fell silent or the MIDI link failed
// (a port gone, a send refused, nothing connected any more): only then may it be gone.
const LINK_FAILURES = [
  "timed out waiting for ",
  "could not send MIDI: ",
  "could not connect to ",
  "could not initialise MIDI: ",
  "no MIDI input port matches ",
  "no MIDI output port matches ",
  "The ports opened, but no Prophet 12 answered. ",
  "Not connected to a Prophet 12",
];

export function instrument_may_be_gone(failure: string): boolean {
  return LINK_FAILURES.some((start) => failure.startsWith(start));
}

export function connect_tooltip(chosen: Chosen): string {
  return chosen.input < 0 || chosen.output < 0
    ? "Choose an input and an output port first"
    : "Open the selected ports and check that a Prophet 12 answers";
}

export interface ConnectionText {
  text: string;
  // The text for a window 1500 px wide or narrower.
  narrow_text: string;
  title: string;
}

export function connection_text(connected: boolean, ports: ConnectedPorts | null, os: string): ConnectionText {
  if (!connected) {
    const text = "○ Not connected";
    return {
      text,
      narrow_text: text,
      title: "Not talking to a synth. A Prophet 12 connects by itself when it is plugged in or switched on.",
    };
  }
  const model = model_label(ports);
  return {
    text: `● ${model} · OS ${os}`,
    narrow_text: `● Connected\u00a0·\u00a0OS ${os}`,
    title: `${model}, OS ${os}, answered and is ready. The Global screen shows the full OS version.`,
  };
}
