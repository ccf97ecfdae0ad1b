// Damaged and hostile input: only a container that cannot be opened fails;
// whatever the members hold gives a result.
import { gunzipSync, gzipSync, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { encodeText, readArchive, writeArchive } from "./archive";
import { parseOdbPreview } from "./browser/preview";

function random(length: number, seed: number): Uint8Array<ArrayBuffer> {
  let state = seed >>> 0;
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    out[i] = state >>> 24;
  }
  return out;
}

const JOB_PATHS = [
  "job/misc/info",
  "job/misc/attrlist",
  "job/matrix/matrix",
  "job/matrix/stackup",
  "job/steps/pcb/profile",
  "job/steps/pcb/eda/data",
  "job/steps/pcb/layers/comp_+_top/components",
  "job/steps/pcb/layers/top/attrlist",
];

describe("damaged containers", () => {
  it("fails on a truncated gzip stream", async () => {
    const gz = await writeArchive([{ path: "a", data: random(20_000, 1) }], "x.tgz");
    await expect(readArchive(new File([gz.subarray(0, gz.length >> 1)], "x.tgz"))).rejects.toThrow();
  });

  it("fails on random bytes named as a ZIP archive", async () => {
    await expect(parseOdbPreview(new File([random(4096, 2)], "x.zip"))).rejects.toThrow();
  });

  it("refuses a tar cut in the middle of a member, naming the member", async () => {
    const tar = gunzipSync(
      await writeArchive(
        [
          { path: "a", data: encodeText("first") },
          { path: "b", data: random(3000, 3) },
        ],
        "x.tgz",
      ),
    );
    const cut = gzipSync(tar.subarray(0, 1024 + 512 + 700));
    await expect(readArchive(new File([cut], "x.tgz"))).rejects.toThrow("The archive is damaged: b is cut short");
  });
});

describe("damaged members", () => {
  it.each([1, 2, 3])("random bytes in every job file (seed %d)", async (seed) => {
    const members: Record<string, Uint8Array> = {};
    JOB_PATHS.forEach((path, k) => {
      members[path] = random(5000 + k * 331, seed * 100 + k);
    });
    const result = await parseOdbPreview(new File([zipSync(members)], "x.zip"));
    expect(result.count).toBe(result.components.length);
  });

  it("random record text in every job file", async () => {
    const words = [
      "CMP",
      "C",
      "OB",
      "OC",
      "OS",
      "OE",
      "RC",
      "CR",
      "PKG",
      "# PKG 1",
      "PRP",
      "TOP",
      "LAYER {",
      "}",
      "=",
      ";",
      "'",
      '"',
      "1",
      "-2.5",
      "x=",
      "NaN",
      "1e309",
      "UNITS=INCH",
    ];
    const rand = random(200_000, 9);
    let at = 0;
    const text = () => {
      const lines: string[] = [];
      for (let l = 0; l < 400; l++) {
        const tokens: string[] = [];
        for (let t = rand[at++ % rand.length] % 9; t > 0; t--)
          tokens.push(words[rand[at++ % rand.length] % words.length]);
        lines.push(tokens.join(rand[at++ % rand.length] % 3 === 0 ? "" : " "));
      }
      return lines.join(rand[at++ % rand.length] % 2 === 0 ? "\n" : "\r");
    };
    const members: Record<string, Uint8Array> = {};
    for (const path of JOB_PATHS) members[path] = encodeText(text());
    const result = await parseOdbPreview(new File([zipSync(members)], "x.zip"));
    for (const c of result.components) {
      expect(Number.isFinite(c.rotation) && c.rotation >= 0 && c.rotation < 360).toBe(true);
    }
  });

  it("a line of one megabyte in every job file", async () => {
    const long = "CMP 0 " + "1".repeat(1 << 20) + " 2 0 N U1 P\n" + "OS " + "9 ".repeat(1 << 19) + "\n";
    const members: Record<string, Uint8Array> = {};
    for (const path of JOB_PATHS) members[path] = encodeText(`UNITS=MM\n${long}OB 0 0 I\nOS 1 0\nOS 1 1\nOE\n`);
    const result = await parseOdbPreview(new File([zipSync(members)], "x.zip"));
    expect(result.boardOutline).toHaveLength(1);
  }, 60_000);
});
