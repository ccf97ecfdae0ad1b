// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { finishBeforeClose, onCloseRequest } from "./closeRequest";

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
