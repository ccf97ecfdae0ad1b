// Window commands for the page's own title bar. Only the title bar uses them.

const RESIZED_EVENT = "corvadel:window-resized";

async function windowCommand(op: import("./host").WindowOp): Promise<unknown> {
  const host = await import("./host");
  return host.sendWindowCommand(op);
}

export async function minimizeWindow(): Promise<void> {
  await windowCommand("minimize");
}

export async function toggleMaximizeWindow(): Promise<void> {
  await windowCommand("toggleMaximize");
}

export async function closeWindow(): Promise<void> {
  await windowCommand("close");
}

export async function startWindowDrag(): Promise<void> {
  await windowCommand("startDragging");
}

export async function isWindowMaximized(): Promise<boolean> {
  return (await windowCommand("isMaximized")) === true;
}

/** Calls `cb` after every change of the window's size or maximized state. */
export function onWindowResized(cb: () => void): () => void {
  window.addEventListener(RESIZED_EVENT, cb);
  return () => window.removeEventListener(RESIZED_EVENT, cb);
}
