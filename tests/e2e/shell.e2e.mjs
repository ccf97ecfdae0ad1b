import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, hostCommand, navigateInPage, startProgram, waitForPage, windowScreenshot } from "./harness.mjs";

describe("program window", () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => app?.stop());

  it("opens on the board page of its own origin", async () => {
    const url = await app.browser.getUrl();
    assert.equal(url, `${ORIGIN}/`);
    assert.equal(await app.browser.execute(() => document.querySelector("[data-page]").dataset.page), "board");
    assert.equal(await app.browser.getTitle(), "Corvadel");
  });

  it("shows a painted, non-blank window titled Corvadel", async () => {
    const { deviation } = await windowScreenshot("board");
    assert.ok(deviation > 0.01, `screenshot looks blank (deviation ${deviation})`);
  });

  it("appends a line to the log through the real bridge", async () => {
    const reply = await hostCommand(app.browser, "fs_append_log", { level: "info", message: "e2e hello" });
    assert.deepEqual(reply, { ok: null });
    const log = readFileSync(join(app.home, ".corvadel", "corvadel.log"), "utf8");
    assert.match(log, /^\[\d{13}\] \[info\] e2e hello\n$/);
  });

  it("answers an unknown command and a bad argument with the dispatcher's texts", async () => {
    assert.deepEqual(await hostCommand(app.browser, "nope"), { error: "Command nope not found" });
    assert.deepEqual(await hostCommand(app.browser, "fs_append_log", {}), {
      error: "invalid args `level` for command `fs_append_log`: command fs_append_log missing required key level",
    });
  });

  it("keeps page state across a client-side navigation", async () => {
    await app.browser.execute(() => {
      window.__e2eMarker = 42;
    });
    await navigateInPage(app.browser, "/library");
    await app.browser.waitUntil(async () =>
      app.browser.execute(() => document.querySelector("[data-page]")?.dataset.page === "library"),
    );
    assert.equal(await app.browser.execute(() => window.__e2eMarker), 42);
  });

  it("serves /settings/ as the settings page", async () => {
    await app.browser.url(`${ORIGIN}/settings/`);
    await waitForPage(app.browser, '[data-page="settings"]');
    assert.equal(await app.browser.execute(() => typeof window.__e2eMarker), "undefined");
  });

  it("refuses a command without the page's token", async () => {
    const { reply } = await app.browser.executeAsync((done) => {
      window.webkit.messageHandlers.corvadel
        .postMessage(JSON.stringify({ token: "guess", cmd: "fs_append_log", args: { level: "x", message: "y" } }))
        .then(
          (r) => done({ reply: JSON.parse(r) }),
          (e) => done({ reply: { error: String(e) } }),
        );
    });
    assert.match(reply.error, /refused/);
  });

  it("refuses commands from a script inside a sandboxed frame", async () => {
    const result = await app.browser.executeAsync((done) => {
      window.addEventListener("message", (e) => done(e.data), { once: true });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = `<script>
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvadel;
        const token = window.__corvadelHost ? window.__corvadelHost.token : null;
        if (!h) parent.postMessage({ reached: false, why: "no handler" }, "*");
        else h.postMessage(JSON.stringify({ token, cmd: "fs_append_log", args: { level: "x", message: "from frame" } }))
          .then(r => parent.postMessage({ reached: true, reply: JSON.parse(r) }, "*"),
                e => parent.postMessage({ reached: false, why: String(e) }, "*"));
      </script>`;
      document.body.appendChild(frame);
    });
    if (result.reached) assert.match(result.reply.error ?? "", /refused/);
    const log = readFileSync(join(app.home, ".corvadel", "corvadel.log"), "utf8");
    assert.doesNotMatch(log, /from frame/);
  });

  it("a sandboxed frame handed the token cannot write a file through either road", async () => {
    const path = join(app.home, "written-by-a-frame.txt");
    const token = await app.browser.execute(() => window.__corvadelHost.token);
    const tried = await app.browser.executeAsync(
      (token, path, done) => {
        window.addEventListener("message", (e) => done(e.data), { once: true });
        const frame = document.createElement("iframe");
        frame.setAttribute("sandbox", "allow-scripts");
        frame.srcdoc = `<script>
        const request = JSON.stringify({ token: ${JSON.stringify(token)}, cmd: "fs_write_text_file",
          args: { path: ${JSON.stringify(path)}, content: "from a frame" } });
        const settle = (p) => p.then((r) => "answered: " + r, (e) => "failed: " + e);
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvadel;
        let bridge;
        try {
          parent.dispatchEvent(new CustomEvent("corvadel-bridge-request", { detail: JSON.stringify([1, "corvadel", request]) }));
          bridge = "dispatched";
        } catch (e) {
          bridge = "failed: " + e;
        }
        Promise.all([
          h ? settle(h.postMessage(request)) : Promise.resolve("no handler"),
          settle(fetch("corvadel://app/.command", { method: "POST", body: request }).then((r) => r.text())),
        ]).then(([message, body]) => parent.postMessage({ message, bridge, body }, "*"));
      </script>`;
        document.body.appendChild(frame);
      },
      token,
      path,
    );
    assert.doesNotMatch(tried.message, /"ok"/);
    assert.match(tried.bridge, /^failed: /);
    assert.doesNotMatch(tried.body, /"ok"/);
    // A stray write the bridge took has time to land meanwhile.
    assert.deepEqual(await hostCommand(app.browser, "fs_append_log", { level: "info", message: "after the frame" }), {
      ok: null,
    });
    assert.equal(existsSync(path), false, JSON.stringify(tried));
  });

  it("survives messages of the wrong shape from the top frame and a sandboxed frame", async () => {
    // Sent from both frames; `token` is the page's own where the frame has it (it has none, nor a handler).
    const hostile = (token) => [
      ["corvadelWindow", JSON.stringify({ token: [1] })],
      ["corvadelWindow", JSON.stringify({ token: 7, op: "isMaximized" })],
      ["corvadelWindow", JSON.stringify({ op: "isMaximized" })],
      ["corvadelWindow", JSON.stringify({ token, op: ["close"] })],
      ["corvadelWindow", "{not json"],
      ["corvadelWindow", 42],
      ["corvadel", JSON.stringify({ token: [1], cmd: "settings_get" })],
      ["corvadel", JSON.stringify({ token, cmd: ["settings_get"] })],
      ["corvadel", JSON.stringify({ token, cmd: 5, args: [] })],
    ];
    const top = await app.browser.executeAsync((messages, done) => {
      const h = window.webkit.messageHandlers;
      const token = window.__corvadelHost.token;
      const real = (m) => (typeof m === "string" ? m.replace("__TOKEN__", token) : m);
      Promise.all(messages.map(([ch, m]) => h[ch].postMessage(real(m)).then(String, (e) => `rejected: ${e}`))).then(
        done,
      );
    }, hostile("__TOKEN__"));
    const framed = await app.browser.executeAsync((messages, done) => {
      window.addEventListener("message", (e) => done(e.data), { once: true });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = `<script>
        const h = window.webkit && window.webkit.messageHandlers;
        const messages = ${JSON.stringify(messages)};
        if (!h) parent.postMessage(["no handler"], "*");
        else Promise.all(messages.map(([ch, m]) => h[ch].postMessage(m).then(String, (e) => "rejected: " + e)))
          .then((r) => parent.postMessage(r, "*"));
      </script>`;
      document.body.appendChild(frame);
    }, hostile(null));
    const refusals = (replies) => {
      assert.equal(replies.length, 9);
      for (const r of replies.slice(0, 6)) assert.deepEqual(JSON.parse(r), { error: "window command refused" });
      for (const r of replies.slice(6))
        assert.deepEqual(JSON.parse(r), { error: "command refused: not sent by the program's own page" });
    };
    refusals(top);
    // A frame has no handler to post to at all.
    assert.deepEqual(framed, ["no handler"]);
    // Still there, and answering both channels.
    assert.deepEqual(await hostCommand(app.browser, "fs_append_log", { level: "info", message: "still here" }), {
      ok: null,
    });
    const maximized = await app.browser.executeAsync((done) => {
      const host = window.__corvadelHost;
      window.webkit.messageHandlers.corvadelWindow
        .postMessage(JSON.stringify({ token: host.token, op: "isMaximized" }))
        .then(
          (r) => done(JSON.parse(r)),
          (e) => done({ failed: String(e) }),
        );
    });
    assert.equal(typeof maximized.ok, "boolean");
  });

  it("answers text that is not JSON with the JSON reader's text", async () => {
    const { reply } = await app.browser.executeAsync((done) => {
      window.webkit.messageHandlers.corvadel.postMessage("{cmd").then(
        (r) => done({ reply: JSON.parse(r) }),
        (e) => done({ reply: { failed: String(e) } }),
      );
    });
    assert.match(reply.error, /^\[json\.exception\.parse_error\.101\] parse error/);
  });

  it("answers a copy run on a worker and saves a lone surrogate as U+FFFD", async () => {
    const source = join(app.home, "worker-source.cvproj");
    const dest = join(app.home, "copied", "worker-dest.cvproj");
    writeFileSync(source, "whole");
    assert.deepEqual(await hostCommand(app.browser, "fs_copy_file", { sourcePath: source, destPath: dest }), {
      ok: null,
    });
    assert.equal(readFileSync(dest, "utf8"), "whole");
    const cut = join(app.home, "cut.cvproj");
    // "😀".slice(0, 1): the text ends inside the emoji.
    const reply = await hostCommand(app.browser, "fs_write_text_file", { path: cut, content: "a\ud83d" });
    assert.deepEqual(reply, { ok: null });
    assert.equal(readFileSync(cut, "utf8"), "a\ufffd");
  });

  it("carries a large text on the request body road unchanged, and refuses the road without the token or from a frame", async () => {
    const path = join(app.home, "body-road.txt");
    const result = await app.browser.executeAsync((path, done) => {
      const host = window.__corvadelHost;
      const send = (body, init = {}) =>
        fetch(`${host.origin}/.command`, { method: "POST", body, ...init }).then(async (r) => ({
          type: r.headers.get("Content-Type"),
          text: await r.text(),
        }));
      const line = (fields) => JSON.stringify({ token: host.token, cmd: "fs_write_text_file", ...fields }) + "\n";
      // Newlines, quotes, backslashes, non-ASCII and a lone surrogate, over a megabyte.
      const content = 'a "b"\\\n\u00e9\u{1F600}\ud83d'.repeat(100000);
      Promise.all([
        send(line({ args: { path }, raw: { key: "content", kind: "text" } }) + content),
        send(JSON.stringify({ cmd: "fs_write_text_file", args: { path, content: "x" } })),
        send(JSON.stringify({ token: "guess", cmd: "fs_write_text_file", args: { path, content: "x" } })),
        fetch(`${host.origin}/.command`).then((r) => r.text()),
      ])
        .then(async ([written, ...refused]) => {
          const read = await send(JSON.stringify({ token: host.token, cmd: "fs_read_text_file", args: { path } }));
          done({ written, refused, read, length: content.length });
        })
        .catch((e) => done({ failed: String(e) }));
    }, path);
    assert.equal(result.failed, undefined);
    assert.deepEqual(result.written, { type: "application/json", text: '{"ok":null}' });
    for (const r of result.refused.slice(0, 2))
      assert.deepEqual(JSON.parse(r.text), { error: "command refused: not sent by the program's own page" });
    assert.match(result.refused[2], /refused/);
    const expected = 'a "b"\\\n\u00e9\u{1F600}\ufffd'.repeat(100000);
    assert.equal(readFileSync(path, "utf8"), expected);
    assert.equal(result.read.type, "text/plain; charset=utf-8");
    assert.equal(result.read.text, expected);

    // A frame of another origin that knows the token is still refused.
    const token = await app.browser.execute(() => window.__corvadelHost.token);
    const framed = await app.browser.executeAsync((token, done) => {
      window.addEventListener("message", (e) => done(e.data), { once: true });
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = `<script>
        fetch("corvadel://app/.command", { method: "POST",
          body: JSON.stringify({ token: ${JSON.stringify(token)}, cmd: "fs_append_log", args: { level: "x", message: "body from frame" } }) })
          .then((r) => r.text()).then((t) => parent.postMessage("answered: " + t, "*"), (e) => parent.postMessage("failed: " + e, "*"));
      </script>`;
      document.body.appendChild(frame);
    }, token);
    assert.doesNotMatch(framed, /"ok"/);
    const log = readFileSync(join(app.home, ".corvadel", "corvadel.log"), "utf8");
    assert.doesNotMatch(log, /body from frame/);
  });

  it("leaves the page as it was when the top frame is sent to about:blank", async () => {
    for (const target of ["about:blank"]) {
      await app.browser.execute(() => {
        window.__stillHere = true;
      });
      await app.browser.execute((t) => {
        window.location.href = t;
      }, target);
      // A later script runs in the same document: the navigation was refused, not merely slow.
      await new Promise((r) => setTimeout(r, 500));
      const state = await app.browser.execute(() => ({
        here: window.__stillHere === true,
        href: window.location.href,
        menus: document.querySelectorAll('[data-slot="menubar"]').length,
      }));
      assert.equal(state.here, true, target);
      assert.ok(state.href.startsWith(`${ORIGIN}/`), `${target}: ${state.href}`);
      assert.ok(state.menus > 0, target);
    }
  });

  it("never navigates the view to another origin", async () => {
    await app.browser.execute(() => {
      window.location.href = "https://example.com/";
    });
    await new Promise((r) => setTimeout(r, 500));
    assert.ok((await app.browser.getUrl()).startsWith(`${ORIGIN}/`));
  });
});

describe("page storage", () => {
  it("keeps local storage across runs of the program", async () => {
    const { mkdtempSync, rmSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const home = mkdtempSync(join(tmpdir(), "corvadel-e2e-store-"));
    try {
      const first = await startProgram({ home });
      await first.browser.execute(() => localStorage.setItem("odbRotationModePreference", "cw"));
      await first.stop();
      const second = await startProgram({ home });
      const kept = await second.browser.execute(() => localStorage.getItem("odbRotationModePreference"));
      await second.stop();
      assert.equal(kept, "cw");
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
