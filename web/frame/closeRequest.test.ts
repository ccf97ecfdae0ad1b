// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { finishBeforeClose, INPUT_MARKER_WAIT_MS, onCloseRequest } from "./closeRequest";

const removals: Array<() => void> = [];
afterEach(() => removals.splice(0).forEach((remove) => remove()));

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

async function settled(p: Promise<unknown>): Promise<boolean> {
  let done = false;
  void p.then(() => (done = true));
  for (let i = 0; i < 5; i++) await Promise.resolve();
  return done;
}

describe("the page's answer to the window's close", () => {
  it("is what the host calls, and answers at once with nothing registered", async () => {
    expect(window.__corvadelBeforeClose).toBe(finishBeforeClose);
    expect(await settled(finishBeforeClose())).toBe(true);
  });

  it("waits for every registered write, started together, and ignores removed ones", async () => {
    const a = deferred();
    const b = deferred();
    const started: string[] = [];
    removals.push(onCloseRequest(() => (started.push("a"), a.promise)));
    removals.push(onCloseRequest(() => (started.push("b"), b.promise)));
    const gone = onCloseRequest(() => started.push("gone"));
    gone();

    const answer = finishBeforeClose();
    expect(started).toEqual(["a", "b"]);
    a.resolve();
    expect(await settled(answer)).toBe(false);
    b.resolve();
    expect(await settled(answer)).toBe(true);
  });

  it.each([
    ["a rejected save", () => Promise.reject(new Error("disk full"))],
    [
      "a flush that throws",
      () => {
        throw new Error("boom");
      },
    ],
  ])("still answers after %s", async (_what, failing) => {
    const other = deferred();
    removals.push(onCloseRequest(failing));
    removals.push(onCloseRequest(() => other.promise));
    const answer = finishBeforeClose();
    other.resolve();
    await expect(answer).resolves.toBeUndefined();
  });
});

describe("the keys typed just before the close", () => {
  const marker = () =>
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "F24", bubbles: true, cancelable: true }));

  it("are given up on after the bounded wait when no marker comes", async () => {
    vi.useFakeTimers();
    try {
      const order: string[] = [];
      removals.push(onCloseRequest(() => order.push("flush")));
      const answer = finishBeforeClose({ inputMarker: true });
      await vi.advanceTimersByTimeAsync(INPUT_MARKER_WAIT_MS - 1);
      expect(order).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(await settled(answer)).toBe(true);
      expect(order).toEqual(["flush"]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("are waited for until the host's marker key arrives, then the focused field is committed before the writes", async () => {
    vi.useFakeTimers();
    try {
      const field = document.createElement("input");
      document.body.append(field);
      field.focus();
      const order: string[] = [];
      field.addEventListener("blur", () => order.push("blur"));
      removals.push(onCloseRequest(() => order.push("flush")));
      const answer = finishBeforeClose({ inputMarker: true });
      await vi.advanceTimersByTimeAsync(1000);
      expect(order).toEqual([]);
      // The marker is the page's own: no field sees it.
      const seen: string[] = [];
      const listener = (e: KeyboardEvent) => seen.push(e.key);
      window.addEventListener("keydown", listener);
      expect(marker()).toBe(false);
      window.removeEventListener("keydown", listener);
      expect(seen).toEqual([]);
      expect(await settled(answer)).toBe(true);
      expect(order).toEqual(["blur", "flush"]);
      field.remove();
      // Once it has come, a later close does not wait for it again.
      expect(await settled(finishBeforeClose({ inputMarker: true }))).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
