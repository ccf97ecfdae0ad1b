// The desktop host's script interface, loaded on the first command. The host
// answers every message with a JSON text: {"ok": value} or {"error": text}.

interface HostGlobal {
  readonly token: string;
  readonly origin: string;
}

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    __corvadelHost?: HostGlobal;
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  }
}

const NOT_IN_HOST = "The desktop host is not available";

function channel(name: string): { host: HostGlobal; handler: ReplyHandler } {
  const host = window.__corvadelHost;
  const handler = window.webkit?.messageHandlers?.[name];
  if (!host || !handler) throw NOT_IN_HOST;
  return { host, handler };
}

async function post(name: string, message: Record<string, unknown>): Promise<unknown> {
  const { host, handler } = channel(name);
  const reply = await handler.postMessage(JSON.stringify({ ...message, token: host.token }));
  const parsed = JSON.parse(String(reply)) as { ok?: unknown; error?: string };
  // Failures reject with the host's own text, not an Error wrapper.
  if (parsed.error !== undefined) throw parsed.error;
  return parsed.ok ?? null;
}

export function sendCommand(name: string, args?: Record<string, unknown>): Promise<unknown> {
  return post("corvadel", { cmd: name, args: args ?? {} });
}

export type WindowOp = "minimize" | "toggleMaximize" | "close" | "startDragging" | "isMaximized" | "pickFile" | "readFile";

export function sendWindowCommand(op: WindowOp, args?: Record<string, unknown>): Promise<unknown> {
  return post("corvadelWindow", { ...args, op });
}
