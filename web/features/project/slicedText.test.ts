import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { buildIdfProject } from "@/features/idf/buildProject";
import { buildCvprojSnapshot, contentHash } from "./format";
import { stringifyInSlices } from "./slicedText";
import { fixture, missing } from "@/frame/testFixtures";

const IDF = fixture("idf");

const many = <T>(n: number, make: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => make(i));
const keyed = (n: number, make: (i: number) => unknown) =>
  Object.fromEntries(many(n, (i) => [`R${i}`, make(i)] as const));
const protoKeyed = () => {
  const map: Record<string, unknown> = keyed(40, (i) => ({ i }));
  Object.defineProperty(map, "__proto__", { value: { x: 1 }, enumerable: true, writable: true, configurable: true });
  return map;
};

describe("the project text in slices", () => {
  const cases: [string, () => unknown][] = [
    [
      "a snapshot of many instances",
      () => ({
        schema: "s",
        version: 4,
        savedAt: "2026-01-01T00:00:00.000Z",
        project: { instances: keyed(3000, (i) => ({ refDes: `R${i}`, x: i / 7, active: i % 2 === 0 })) },
      }),
    ],
    [
      "members JSON leaves out or writes as null",
      () => ({
        a: undefined,
        b: () => 1,
        c: NaN,
        d: -Infinity,
        e: { f: undefined },
        g: many(40, (i) => (i % 3 === 0 ? undefined : i % 3 === 1 ? NaN : () => 0)),
      }),
    ],
    [
      "empty containers at every depth",
      () => ({
        a: {},
        b: [],
        c: { d: {}, e: [], f: { g: {}, h: [] } },
        i: keyed(40, () => ({})),
        j: many(40, () => []),
      }),
    ],
    ["a map whose members all vanish", () => ({ a: { b: undefined, c: undefined }, d: keyed(40, () => undefined) })],
    [
      "long arrays deep down, texts that need escapes",
      () => ({ p: { q: { r: { s: many(100, (i) => ({ t: `line\n"${i}"\u2028\u00e9\ud83d\ude00` })) } } } }),
    ],
    ["a designator named __proto__, a date", () => ({ instances: protoKeyed(), at: new Date(0) })],
    ["a bare number and a bare list", () => 7],
    ["a list of lists", () => many(50, (i) => many(i, (k) => k))],
    [
      "walked and whole members mixed in one long list and one large map",
      () => ({
        a: {
          b: {
            c: many(70, (i) => (i % 7 === 0 ? many(40, (k) => k) : i % 7 === 1 ? undefined : { x: i })),
            d: keyed(70, (i) => (i % 5 === 0 ? keyed(40, (k) => k) : i % 5 === 1 ? undefined : { v: [i, `t${i}`] })),
          },
        },
      }),
    ],
  ];
  it.each(cases)("%s: the same text as JSON.stringify, and its content hash", async (_name, make) => {
    const value = make();
    const expected = JSON.stringify(value, null, 2);
    const got = await stringifyInSlices(value);
    expect(got.text.toString()).toBe(expected);
    expect(got.text.length).toBe(expected.length);
    expect(got.hash).toBe(contentHash(expected));
  });

  it.skipIf(missing(join(IDF, "beaglebone.emn")))("a real board's snapshot, savedAt left out of the hash", async () => {
    const read = (name: string) => readFileSync(join(IDF, name), "utf8");
    const { project } = buildIdfProject(read("beaglebone.emn"), read("beaglebone.emp"), "beaglebone.emn");
    const snapshot = buildCvprojSnapshot({ project }, new Date(0));
    const got = await stringifyInSlices(snapshot);
    expect(got.text.toString()).toBe(JSON.stringify(snapshot, null, 2));
    expect(got.hash).toBe(contentHash(got.text.toString()));
    const later = await stringifyInSlices(buildCvprojSnapshot({ project }, new Date(1e12)));
    expect(later.hash).toBe(got.hash);
  });

  it("gives the page its turn while a large value is written", async () => {
    let clock = 0;
    let turns = 0;
    const value = { instances: keyed(20000, (i) => ({ refDes: `R${i}`, x: i })) };
    const got = await stringifyInSlices(
      value,
      () => (clock += 1),
      async () => {
        turns++;
      },
    );
    expect(got.text.toString()).toBe(JSON.stringify(value, null, 2));
    expect(turns).toBeGreaterThan(10);
  });
});
