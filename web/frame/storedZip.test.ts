import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { crc32 as zlibCrc32 } from "node:zlib";
import { crc32 } from "./crc32";
import { storedZipBlobSteps, storedZipParts } from "./storedZip";

const bytesOf = (n: number, seed: number) => {
  const out = new Uint8Array(n);
  let s = seed;
  for (let i = 0; i < n; i++) out[i] = (s = (s * 1103515245 + 12345) >>> 0) >>> 24;
  return out;
};

describe("crc32", () => {
  it.each([0, 1, 7, 8, 9, 15, 16, 17, 1000, 65_537])("matches zlib on %i bytes, whole and in two runs", (n) => {
    const data = bytesOf(n, n + 1);
    expect(crc32(data)).toBe(zlibCrc32(data));
    const cut = n >> 1;
    expect(crc32(data.subarray(cut), crc32(data.subarray(0, cut)))).toBe(zlibCrc32(data));
  });
});

describe("storedZipParts", () => {
  const date = new Date(2026, 11, 17, 13, 45, 31);
  const members = [
    { name: "board_cleaned.emn", data: bytesOf(70_001, 3) },
    { name: "Platine-ä_cleaned.emp", data: bytesOf(5, 9) },
    { name: "empty.txt", data: new Uint8Array(0) },
  ];

  const archive = async () => new Uint8Array(await new Blob(storedZipParts(members, date)).arrayBuffer());

  it("reads back member by member, in order, with its names", async () => {
    const read = unzipSync(await archive());
    expect(Object.keys(read)).toEqual(members.map((m) => m.name));
    for (const m of members) expect(read[m.name]).toEqual(m.data);
  });

  it("records each member's CRC, size, time and the UTF-8 flag of a non-ASCII name in both headers", async () => {
    const bytes = await archive();
    const view = new DataView(bytes.buffer);
    const endAt = bytes.length - 22;
    expect(view.getUint32(endAt, true)).toBe(0x06054b50);
    let at = view.getUint32(endAt + 16, true);
    for (const m of members) {
      expect(view.getUint32(at, true)).toBe(0x02014b50);
      const local = view.getUint32(at + 42, true);
      for (const [central, localAt] of [
        [at + 16, local + 14],
        [at + 12, local + 10],
        [at + 8, local + 6],
      ])
        expect(view.getUint32(central, true)).toBe(view.getUint32(localAt, true));
      expect(view.getUint32(at + 16, true)).toBe(zlibCrc32(m.data));
      expect(view.getUint32(at + 20, true)).toBe(m.data.length);
      expect(view.getUint16(at + 8, true)).toBe(/^[\x20-\x7e]*$/.test(m.name) ? 0 : 0x800);
      // 13:45:30 on 17 December 2026, in MS-DOS form.
      expect(view.getUint16(at + 12, true)).toBe((13 << 11) | (45 << 5) | 15);
      expect(view.getUint16(at + 14, true)).toBe((46 << 9) | (12 << 5) | 17);
      at += 46 + view.getUint16(at + 28, true);
    }
  });
});

describe("storedZipBlobSteps", () => {
  it("gives the bytes of storedZipParts, a step at a time, for members across, at and below a step's size", async () => {
    const date = new Date(2026, 11, 17, 13, 45, 31);
    const step = 512 * 1024;
    const members = [
      { name: "large.emp", data: bytesOf(2 * step + 17, 5) },
      { name: "exact.emn", data: bytesOf(step, 6) },
      { name: "empty.txt", data: new Uint8Array(0) },
      { name: "small-ä.txt", data: bytesOf(3, 7) },
    ];
    const steps = storedZipBlobSteps(members, date, "application/zip");
    let yields = 0;
    let next = steps.next();
    for (; next.done !== true; next = steps.next()) yields++;
    const blob = next.value;
    expect(blob.type).toBe("application/zip");
    const whole = Buffer.from(await new Blob(storedZipParts(members, date)).arrayBuffer());
    // Compared as buffers: an element-wise comparison of megabytes takes the test runner many seconds.
    expect(Buffer.from(await blob.arrayBuffer()).equals(whole)).toBe(true);
    expect(Buffer.from(unzipSync(whole)["large.emp"]).equals(members[0].data)).toBe(true);
    // Summing and copying the 3 MiB of the members take six steps each at least.
    expect(yields).toBeGreaterThanOrEqual(12);
  });
});
