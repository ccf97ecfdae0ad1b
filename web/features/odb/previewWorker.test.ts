import { gzipSync, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { encodeText, writeArchive } from "./archive";
import { installPreviewWorker, type OdbPreviewWorkerReply, type PreviewWorkerScope } from "./previewWorker";
import { unpackOdbPreview } from "./previewTransfer";

/** A stand-in for the worker's global scope: records replies, delivers requests. */
function fakeScope() {
  const replies: OdbPreviewWorkerReply[] = [];
  let listener: ((event: { data: unknown }) => void) | undefined;
  let settle: () => void = () => {};
  const scope: PreviewWorkerScope = {
    postMessage: (message, transfer) => {
      // replies cross to the page as copies, the result's columns handed over
      const copy = structuredClone(message, { transfer });
      if (copy.type === "ODB_PREVIEW_DONE" && copy.packed !== undefined) copy.data = unpackOdbPreview(copy.packed);
      replies.push(copy);
      if (message.type !== "ODB_PREVIEW_STAGE") settle();
    },
    addEventListener: (_type, l) => {
      listener = l;
    },
  };
  installPreviewWorker(scope);
  return {
    replies,
    send: (data: unknown) =>
      new Promise<void>((resolve) => {
        settle = resolve;
        listener!({ data });
      }),
    post: (data: unknown) => listener!({ data }),
  };
}

const JOB = {
  "job/steps/pcb/layers/comp_+_top/components": "UNITS=MM\nCMP 0 1 2 90 N U1 SOIC8\n",
  "job/matrix/matrix": "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\n",
};
const READING = [
  "archive-loaded",
  "stackup-parsed",
  "placement-found",
  "pkg-map",
  "parsed-components",
  "components-built",
];

describe("preview worker", () => {
  it("answers a ZIP request with its stages, then the result", async () => {
    const members = Object.fromEntries(Object.entries(JOB).map(([p, t]) => [p, encodeText(t)]));
    const worker = fakeScope();
    await worker.send({ type: "PARSE_ODB_PREVIEW", file: new File([zipSync(members)], "job.zip") });
    const stages = worker.replies.filter((r) => r.type === "ODB_PREVIEW_STAGE").map((r) => r.stage);
    expect(stages).toEqual(["preview-start", "read-bytes", "bytes-loaded", "zip-start", "zip-done", ...READING]);
    const done = worker.replies[worker.replies.length - 1];
    expect(done.type).toBe("ODB_PREVIEW_DONE");
    if (done.type !== "ODB_PREVIEW_DONE") return;
    // no rotation mode: raw, a clockwise 90 is the model's 270
    expect(done.data!.components[0]).toMatchObject({ refDes: "U1", rotation: 270 });
    expect(done.data!.debug).toMatchObject({ rotationMode: "raw", rotationDecision: "manual:raw" });
  });

  it("answers a tgz request with the archive stages of its kind", async () => {
    const entries = Object.entries(JOB).map(([path, text]) => ({ path, data: encodeText(text) }));
    const worker = fakeScope();
    await worker.send({
      type: "PARSE_ODB_PREVIEW",
      file: new File([await writeArchive(entries, "job.tgz")], "job.tgz"),
      rotationMode: "cw",
    });
    const stages = worker.replies.filter((r) => r.type === "ODB_PREVIEW_STAGE").map((r) => r.stage);
    expect(stages).toEqual([
      "preview-start",
      "read-bytes",
      "bytes-loaded",
      "tgz-start",
      "gzip-start",
      "gzip-done",
      "tar-start",
      "tar-progress",
      "tar-done",
      "tgz-done",
      ...READING,
    ]);
    const done = worker.replies[worker.replies.length - 1];
    expect(done.type === "ODB_PREVIEW_DONE" && done.data!.components[0].rotation).toBe(90);
  });

  it("reads the bytes handed over with the request, not its file", async () => {
    const members = Object.fromEntries(Object.entries(JOB).map(([p, t]) => [p, encodeText(t)]));
    const zip = zipSync(members);
    const file = new File([], "job.zip");
    file.arrayBuffer = () => Promise.reject(new Error("the file is not read"));
    const worker = fakeScope();
    await worker.send({
      type: "PARSE_ODB_PREVIEW",
      file,
      bytes: zip.buffer.slice(zip.byteOffset, zip.byteOffset + zip.length),
    });
    const done = worker.replies[worker.replies.length - 1];
    expect(done.type === "ODB_PREVIEW_DONE" && done.data!.components.map((c) => c.refDes)).toEqual(["U1"]);
  });

  it("answers an unsupported file with one error after reading its bytes", async () => {
    const worker = fakeScope();
    await worker.send({ type: "PARSE_ODB_PREVIEW", file: new File([new Uint8Array(4)], "board.rar") });
    expect(worker.replies.map((r) => (r.type === "ODB_PREVIEW_STAGE" ? r.stage : r))).toEqual([
      "preview-start",
      "read-bytes",
      "bytes-loaded",
      { type: "ODB_PREVIEW_ERROR", error: "Unsupported archive format: board.rar" },
    ]);
  });

  it("answers a damaged gzip stream with the decompressor's message", async () => {
    const worker = fakeScope();
    const cut = gzipSync(new Uint8Array(5000).fill(7)).subarray(0, 20);
    await worker.send({ type: "PARSE_ODB_PREVIEW", file: new File([cut], "job.tgz") });
    const last = worker.replies[worker.replies.length - 1];
    expect(last.type).toBe("ODB_PREVIEW_ERROR");
    expect(last.type === "ODB_PREVIEW_ERROR" && last.error.length).toBeGreaterThan(0);
  });

  it("does not answer other messages", async () => {
    const worker = fakeScope();
    worker.post({ type: "SOMETHING_ELSE", file: new File([], "a.zip") });
    worker.post(null);
    worker.post(undefined);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(worker.replies).toEqual([]);
  });
});
