// Hostile and damaged archives, made by the checked-in maker script: each
// refused one fails its read with the message the user sees; the hostile
// ones that are whole are read without a non-finite number.
import { describe, expect, it } from "vitest";
import { gunzipSync, gzipSync } from "fflate";
import {
  hugeNumberArchive,
  refusedArchives,
  smallJob,
  tarOf,
  tgzBomb,
  twoMemberArchive,
} from "../../../scripts/make-hostile-odb.mjs";
import { readArchive } from "./archive";
import { parseOdbPreview } from "./browser/preview";
import { crc32 } from "@/frame/crc32";
import { ArchiveTooLargeError, ExpansionBudget, inflateFrom } from "./expand";

const fileOf = (bytes: Uint8Array<ArrayBuffer>, name: string) => new File([bytes], name);

describe("refused archives", () => {
  it.each(refusedArchives().map((c) => [c.name, c] as const))(
    "%s",
    async (_name, c) => {
      await expect(parseOdbPreview(fileOf(c.bytes, c.name))).rejects.toThrow(c.message);
    },
    60_000,
  );

  it("counts the expansion while inflating, against the limit given", async () => {
    const tar = tarOf([["job/a", "x".repeat(3 << 20)]]);
    const lying = gzipSync(tar);
    lying.set([0, 16, 0, 0], lying.length - 4); // states 4 KiB
    const message = "The archive expands to more than 1 MiB; it is not read.";
    await expect(readArchive(fileOf(gzipSync(tar), "a.tgz"), { expansionLimit: 1 << 20 })).rejects.toThrow(message);
    await expect(readArchive(fileOf(lying, "a.tgz"), { expansionLimit: 1 << 20 })).rejects.toThrow(message);
    await expect(readArchive(fileOf(gzipSync(tar), "a.tgz"), { expansionLimit: 4 << 20 })).resolves.toHaveLength(1);
  });

  it("measures a bomb once it outgrows any real job, without inflating the rest of its budget", () => {
    const bomb = tgzBomb(1 << 30, 4096);
    const budget = new ExpansionBudget(1 << 30);
    expect(() => inflateFrom(bomb, 10, budget, "the gzip stream")).toThrow(ArchiveTooLargeError);
    expect(budget.limit - budget.remaining).toBeLessThan(48 << 20);
  });
});

describe("whole archives of unusual form", () => {
  it("reads every gzip member", async () => {
    const result = await parseOdbPreview(fileOf(twoMemberArchive(), "two.tgz"));
    expect(result.components.map((c) => c.refDes)).toEqual(["U1", "U2", "U3"]);
  });

  it("reads a zlib stream named .tgz, checking its sum", async () => {
    const { zlibSync } = await import("fflate");
    const tar = tarOf(smallJob());
    await expect(readArchive(fileOf(zlibSync(tar), "z.tgz"))).resolves.toHaveLength(6);
    const bad = zlibSync(tar, { level: 0 });
    bad[bad.length - 1] ^= 1;
    await expect(readArchive(fileOf(bad, "z.tgz"))).rejects.toThrow(
      "The archive is damaged: checksum mismatch in the zlib stream",
    );
  });

  it("takes zero padding after the last gzip member", async () => {
    const gz = gzipSync(tarOf(smallJob()));
    const padded = new Uint8Array(gz.length + 512);
    padded.set(gz);
    await expect(readArchive(fileOf(padded, "p.tgz"))).resolves.toHaveLength(6);
  });

  it("has the CRC of the gzip trailer", () => {
    const data = new TextEncoder().encode("The quick brown fox jumps over the lazy dog");
    expect(crc32(data)).toBe(0x414fa339);
    const gz = gzipSync(data);
    expect(crc32(gunzipSync(gz))).toBe(new DataView(gz.buffer, gz.byteOffset).getUint32(gz.length - 8, true));
    // Split anywhere, the sum carries on.
    expect(crc32(data.subarray(5), crc32(data.subarray(0, 5)))).toBe(0x414fa339);
  });
});

/** Every number anywhere in `value` that is not finite, with its path. */
function nonFinite(value: unknown, path = "$", out: string[] = []): string[] {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) out.push(`${path} = ${value}`);
  } else if (Array.isArray(value)) {
    value.forEach((v, i) => nonFinite(v, `${path}[${i}]`, out));
  } else if (value !== null && typeof value === "object") {
    for (const [k, v] of Object.entries(value)) nonFinite(v, `${path}.${k}`, out);
  }
  return out;
}

describe("numbers beyond any board", () => {
  it("refuses a point at 1e307 inch and a component at 1e8 mm with an issue, and gives no non-finite number", async () => {
    const result = await parseOdbPreview(fileOf(hugeNumberArchive(), "huge.tgz"));
    expect(nonFinite(result)).toEqual([]);
    expect(JSON.parse(JSON.stringify(result))).toEqual(result);
    expect(result.boardOutline[0].map((p) => [+p.x.toFixed(9), +p.y.toFixed(9)])).toEqual([
      [0, 0],
      [38.1, 0],
      [38.1, 25.4],
      [0, 25.4],
    ]);
    expect(result.pcbStats.width).toBeCloseTo(38.1);
    expect(result.components.map((c) => c.refDes)).toEqual(["U1", "U2", "U4"]);
    const issue = result.debug.diagnostics.issues.find((i) => i.code === "NUMBER_OUT_OF_RANGE");
    expect(issue).toMatchObject({ level: "warning" });
    expect(issue?.message).toBe(
      "2 record(s) held a number that is not finite or beyond 1e9 mm after unit scaling and were left out.",
    );
  });
});
