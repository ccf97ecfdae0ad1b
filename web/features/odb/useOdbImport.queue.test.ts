// @vitest-environment jsdom
import { act, renderHook } from "@testing-library/react";
import type { ChangeEvent } from "react";
import { describe, expect, it } from "vitest";
import type { OdbPreviewWorkerMessage, OdbPreviewWorkerReply } from "./previewWorker";
import { useOdbImport, type OdbImportParams, type PreviewWorkerPort } from "./useOdbImport";

type Listener = (event: MessageEvent<OdbPreviewWorkerReply>) => void;

/** A worker that answers only when told, so two imports can overlap. */
function manualWorker() {
  const listeners = new Set<Listener>();
  const posted: string[] = [];
  const port: PreviewWorkerPort = {
    postMessage: (m: OdbPreviewWorkerMessage) => posted.push((m.file as File).name),
    addEventListener: (_t, l) => listeners.add(l),
    removeEventListener: (_t, l) => listeners.delete(l),
  };
  const answer = (name: string) => {
    const reply = {
      type: "ODB_PREVIEW_DONE",
      data: {
        components: [
          {
            refDes: name,
            partNumber: "P",
            packageType: "K",
            x: 0,
            y: 0,
            rotation: 0,
            side: "TOP",
            footprint: null,
            geometry: null,
          },
        ],
        count: 1,
      },
    } as unknown as OdbPreviewWorkerReply;
    for (const l of [...listeners]) l({ data: reply } as MessageEvent<OdbPreviewWorkerReply>);
  };
  return { port, posted, listeners, answer };
}

const change = (file: File) => {
  const input = document.createElement("input");
  Object.defineProperty(input, "files", { value: [file] });
  return { target: input } as unknown as ChangeEvent<HTMLInputElement>;
};

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("overlapping ODB++ imports", () => {
  it("queue: the second request is posted only after the first import ended", async () => {
    const worker = manualWorker();
    const names: (string | null)[] = [];
    const noop = () => {};
    const params: OdbImportParams = {
      odbFileInputRef: { current: null },
      odbPreviewWorkerRef: { current: worker.port },
      setEmnFile: noop,
      setEmpFile: noop,
      setIsProcessing: noop,
      setProgress: noop,
      setPcbProject: (p) => names.push(p === null ? null : Object.keys(p.instances)[0]),
      setLibraryCount: noop,
      setThickness: noop,
      setViewMode: noop,
      setImportedFileName: noop,
      setLoadedOdbFile: noop,
      setOdbStackup: noop,
      setOdbExplicitThicknessMm: noop,
      setLastOdbDiagnostics: noop,
      setLastOdbDiagnosticsMetadata: noop,
      addLog: noop,
      odbRotationMode: "auto",
      resetProjectLifecycleState: async () => {},
    };
    const { result } = renderHook(() => useOdbImport(params));
    let first: unknown;
    let second: unknown;
    await act(async () => {
      first = result.current.handleOdbFileSelected(change(new File(["a"], "a.tgz")));
      second = result.current.handleOdbFileSelected(change(new File(["b"], "b.tgz")));
      await settle();
    });
    expect(worker.posted).toEqual(["a.tgz"]);
    expect(worker.listeners.size).toBe(1);
    await act(async () => {
      worker.answer("A1");
      await first;
      await settle();
    });
    expect(worker.posted).toEqual(["a.tgz", "b.tgz"]);
    expect(worker.listeners.size).toBe(1);
    await act(async () => {
      worker.answer("B1");
      await second;
    });
    expect(names).toEqual(["A1", "B1"]);
  });

  it("cancel: the running import's read is ended, the board is left alone and the next import goes on", async () => {
    const worker = manualWorker();
    const events: string[] = [];
    const noop = () => {};
    const params: OdbImportParams = {
      odbFileInputRef: { current: null },
      odbPreviewWorkerRef: { current: worker.port },
      restartOdbPreviewWorker: () => events.push("worker restarted"),
      setEmnFile: noop,
      setEmpFile: noop,
      setIsProcessing: (v) => events.push(`processing ${v}`),
      setProgress: noop,
      setPcbProject: (p) => events.push(`board ${p === null ? null : Object.keys(p.instances)[0]}`),
      setLibraryCount: noop,
      setThickness: noop,
      setViewMode: noop,
      setImportedFileName: noop,
      setLoadedOdbFile: noop,
      setOdbStackup: noop,
      setOdbExplicitThicknessMm: noop,
      setLastOdbDiagnostics: noop,
      setLastOdbDiagnosticsMetadata: noop,
      addLog: (m) => events.push(m),
      odbRotationMode: "auto",
      resetProjectLifecycleState: async () => {},
    };
    const { result } = renderHook(() => useOdbImport(params));
    expect(result.current.cancelOdbImport).toBeUndefined();
    let first: unknown;
    let second: unknown;
    await act(async () => {
      first = result.current.handleOdbFileSelected(change(new File(["a"], "a.tgz")));
      second = result.current.handleOdbFileSelected(change(new File(["b"], "b.tgz")));
      await settle();
    });
    expect(result.current.cancelOdbImport).toBeDefined();
    await act(async () => {
      result.current.cancelOdbImport!();
      await first;
      await settle();
    });
    expect(worker.listeners.size).toBe(1); // the second import's, on the worker as it now is
    expect(worker.posted).toEqual(["a.tgz", "b.tgz"]);
    await act(async () => {
      worker.answer("B1");
      await second;
    });
    expect(events.filter((e) => !e.startsWith("[ODB]") && !e.startsWith("Loading"))).toEqual([
      "processing true",
      "worker restarted",
      "ODB++ import cancelled: a.tgz",
      "processing false",
      "processing true",
      "board B1",
      expect.stringMatching(/^ODB\+\+ preview: /),
      "ODB++ loaded. Use Tool -> Export ODB++ to process and download.",
      "processing false",
    ]);
    expect(result.current.cancelOdbImport).toBeUndefined();
  });
});
