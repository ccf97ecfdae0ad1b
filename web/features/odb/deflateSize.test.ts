// The deflate size measure against the real inflater: every form of block
// zlib writes, a real archive, a bomb stopped at its limit, damage.
import { readFileSync } from "node:fs";
import { constants, deflateRawSync, gunzipSync, inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { tgzBomb } from "../../../scripts/make-hostile-odb.mjs";
import { deflatedStreamSize } from "./deflateSize";
import { fixture, missing } from "@/frame/testFixtures";

const SAMPLE = fixture("odbpp", "sample_design.tgz");

function text(n: number): Uint8Array {
  const words = ["CMP", "0", "12.5", "PRP", "PART_NUMBER", "'PN-17'", "\n", "TOP", "N", ";0=1"];
  let seed = 7;
  let out = "";
  while (out.length < n) out += words[(seed = (seed * 1103515245 + 12345) >>> 0) % words.length] + " ";
  return new TextEncoder().encode(out.slice(0, n));
}

const random = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 2654435761) >>> 24);

describe("deflate stream size", () => {
  const input = text(300_000);
  it.each([
    ["stored", deflateRawSync(input, { level: 0 })],
    ["fixed codes", deflateRawSync(input, { strategy: constants.Z_FIXED })],
    ["dynamic codes", deflateRawSync(input, { level: 9 })],
    ["codes without copies", deflateRawSync(input, { strategy: constants.Z_HUFFMAN_ONLY })],
    ["runs", deflateRawSync(new Uint8Array(200_000).fill(65), { strategy: constants.Z_RLE })],
    ["noise", deflateRawSync(random(100_000))],
    ["empty", deflateRawSync(new Uint8Array(0))],
    [
      "flushed in pieces",
      Buffer.concat([
        deflateRawSync(input.subarray(0, 1000), { finishFlush: constants.Z_SYNC_FLUSH }),
        deflateRawSync(input.subarray(1000)),
      ]),
    ],
  ])("%s: the inflated length", (_name, stream) => {
    const bytes = new Uint8Array(stream);
    const expected = inflateRawSync(bytes).length;
    expect(deflatedStreamSize(bytes, 0, Infinity)).toBe(expected);
    // From an offset, with bytes after the stream's end.
    const framed = new Uint8Array(bytes.length + 20);
    framed.set(bytes, 10);
    expect(deflatedStreamSize(framed, 10, Infinity)).toBe(expected);
  });

  it.skipIf(missing(SAMPLE))("measures a real archive's gzip stream", () => {
    const gz = new Uint8Array(readFileSync(SAMPLE));
    expect(gz[3]).toBe(0); // no optional header fields: the deflate data start at byte 10
    expect(deflatedStreamSize(gz, 10, Infinity)).toBe(gunzipSync(gz).length);
  });

  it("stops a bomb just past the limit", () => {
    const bomb = tgzBomb(1 << 30, 4096);
    const size = deflatedStreamSize(bomb, 10, 200 << 20);
    expect(size).toBeGreaterThan(200 << 20);
    expect(size).toBeLessThan((200 << 20) + 300);
    expect(deflatedStreamSize(bomb, 10, Infinity)).toBe((1 << 30) + 512);
  });

  it.each([
    ["cut short", (b: Uint8Array) => b.subarray(0, b.length >> 1)],
    ["a reserved block type", () => Uint8Array.of(0b111)],
    ["a stored block with a wrong length check", () => Uint8Array.of(1, 5, 0, 0, 0, 1, 2, 3, 4, 5)],
    [
      "a copy from before the start",
      () => new Uint8Array(deflateRawSync(input)).map((v, i) => (i === 40 ? v ^ 0xff : v)),
    ],
  ])("%s: no size", (_name, damage) => {
    const stream = damage(new Uint8Array(deflateRawSync(input)));
    let inflates = true;
    try {
      inflateRawSync(stream);
    } catch {
      inflates = false;
    }
    expect(inflates).toBe(false);
    expect(deflatedStreamSize(stream, 0, Infinity)).toBeNull();
  });
});
