// The body road as the page's command layer (web/frame/host.ts) sends a raw
// argument, installed in the page by the benchmarks that time it there:
// `window.__benchBodyRoad(cmd, args, raw, bytes)` sends `bytes` after the
// command's line, from 8 MiB on in parts of 4 MiB ahead of the command, and
// answers the reply with `headersMs`, the time from the command's request to
// its answer's headers (the host's own work; the rest is the transfer).
export const BODY_ROAD_SCRIPT = `
window.__benchBodyRoad = async (cmd, args, raw, bytes) => {
  const host = window.__corvadelHost;
  const PART = 4 * 1024 * 1024;
  const join = (line, tail) => {
    const head = new TextEncoder().encode(line);
    const body = new Uint8Array(head.length + tail.length);
    body.set(head);
    body.set(tail, head.length);
    return body;
  };
  const upload = bytes.length >= 8 * 1024 * 1024 ? "bench" + Math.random() : undefined;
  let at = 0;
  if (upload !== undefined) {
    const partLine = JSON.stringify({ token: host.token, part: { upload, kind: raw.kind, size: bytes.length } }) + "\\n";
    for (; bytes.length - at > PART; at += PART) {
      const r = await fetch(host.origin + "/.command", { method: "POST", body: join(partLine, bytes.subarray(at, at + PART)) });
      const reply = JSON.parse(await r.text());
      if (reply.error !== undefined) return reply;
    }
  }
  const line = JSON.stringify({ cmd, args, token: host.token, raw: { ...raw, upload } }) + "\\n";
  const t = performance.now();
  const r = await fetch(host.origin + "/.command", { method: "POST", body: join(line, bytes.subarray(at)) });
  const headersMs = performance.now() - t;
  const text = await r.text();
  const reply = (r.headers.get("Content-Type") || "").startsWith("text/plain") ? { ok: text } : JSON.parse(text);
  return { ...reply, headersMs };
};`;
