// The board page's dialogs keep their open flag (and what they show) here
// rather than in the page's state: opening or closing a dialog then draws the
// dialog's small host alone, not the page with its table and views.

import { useSyncExternalStore } from "react";

export interface DialogSlot<T> {
  get: () => T;
  set: (next: T) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createDialogSlot<T>(initial: T): DialogSlot<T> {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set: (next) => {
      if (Object.is(next, current)) return;
      current = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useDialogSlot<T>(slot: DialogSlot<T>): T {
  return useSyncExternalStore(slot.subscribe, slot.get, slot.get);
}

/**
 * Sets the slot once the frame in hand is painted: a dialog chosen from a
 * menu then draws in the frame after the one that closes the menu, instead
 * of the two holding one frame between them.
 */
export function setAfterPaint<T>(slot: DialogSlot<T>, next: T): void {
  requestAnimationFrame(() => setTimeout(() => slot.set(next), 0));
}
