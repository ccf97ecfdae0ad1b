import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { finishBeforeClose } from "./closeRequest";
import { createLogBatch, type LogLine } from "./logBatch";

describe("log batch", () => {
  let sent: LogLine[][];
  let answer: () => Promise<unknown>;
  const send = (lines: LogLine[]) => {
    sent.push(lines);
    return answer();
  };

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    sent = [];
    answer = async () => null;
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("writes the console at once and the file in one call per delay, in order", async () => {
    const batch = createLogBatch(send, 250);
    batch.addLog("one");
    batch.addLog("two", "error");
    expect(console.log).toHaveBeenCalledWith("[info] one");
    expect(console.error).toHaveBeenCalledWith("[error] two");
    await vi.advanceTimersByTimeAsync(249);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    batch.addLog("three", "success");
    await vi.advanceTimersByTimeAsync(250);
    expect(sent).toEqual([
      [
        { level: "info", message: "one" },
        { level: "error", message: "two" },
      ],
      [{ level: "success", message: "three" }],
    ]);
    batch.dispose();
  });

  it("sends on flush and before the window closes, one batch after another, a failed one not holding the next", async () => {
    const answers: (() => void)[] = [];
    answer = () =>
      new Promise<void>((resolve, reject) =>
        answers.push(sent.length === 1 ? () => reject(new Error("disk full")) : resolve),
      );
    const batch = createLogBatch(send, 250);
    batch.addLog("a");
    const first = batch.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([[{ level: "info", message: "a" }]]);
    batch.addLog("b");
    const closing = finishBeforeClose();
    await vi.advanceTimersByTimeAsync(0);
    // The second batch waits for the first one's answer.
    expect(sent).toHaveLength(1);
    answers[0]();
    await first;
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toEqual([[{ level: "info", message: "a" }], [{ level: "info", message: "b" }]]);
    answers[1]();
    await closing;
    // Nothing held: no empty batch, and the timer of "b" sends nothing more.
    await vi.advanceTimersByTimeAsync(1000);
    await batch.flush();
    expect(sent).toHaveLength(2);
    batch.dispose();
  });
});
