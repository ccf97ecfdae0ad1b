import { describe, expect, it } from "vitest";
import type { PartRecord } from "@/frame/records";
import {
  activateByLibraryPartNumbers,
  matchKey,
  matchPartsToLibrary,
  refreshActivation,
  toMatchRecord,
  type LibraryMatchRecord,
} from "./matching";
import { buildCvprojSnapshot, parseCvprojText, serializeCvprojSnapshot } from "@/features/project/format";
import { createEmptyProject, defaultPartThermal, type PcbInstance, type PcbPart, type PcbProject } from "./model";

function part(partNumber: string, extra: Partial<PcbPart> = {}): PcbPart {
  return {
    partNumber,
    packageType: "PKG",
    materialName: "Typical Plastic Package",
    thermal: defaultPartThermal(),
    ...extra,
  };
}

function instance(refDes: string, partId: string, extra: Partial<PcbInstance> = {}): PcbInstance {
  return { refDes, partId, x: 0, y: 0, rotation: 0, side: "TOP", active: true, visible: true, ...extra };
}

/** A board with one instance per part, U1 for the first part and so on. */
function board(parts: PcbPart[], instances: Partial<PcbInstance>[] = []): PcbProject {
  const project = createEmptyProject();
  parts.forEach((p, k) => {
    project.parts[`${p.partNumber}::PKG`] = p;
    project.instances[`U${k + 1}`] = instance(`U${k + 1}`, `${p.partNumber}::PKG`, instances[k]);
  });
  return project;
}

const record = (partNumber: string, extra: Omit<LibraryMatchRecord, "partNumber"> = {}): LibraryMatchRecord => ({
  partNumber,
  ...extra,
});

const sync = (project: PcbProject, records: LibraryMatchRecord[]) =>
  activateByLibraryPartNumbers(matchPartsToLibrary(project, records), records);

describe("toMatchRecord", () => {
  it("keeps the values the record has, renames the material and drops the rest", () => {
    const row: PartRecord = {
      id: 7,
      partNumber: "PN",
      vendorCode: null,
      description: "Regulator",
      power: 0,
      rja: 40,
      rjb: 10,
      rjc: null,
      tjLimit: 125,
      tcLimit: null,
      packageType: "SOT-23",
      footprint: null,
      height: 1.1,
      thermalModelPath: null,
      materialName: "Silicon",
      createdAt: "2026-01-01 00:00:00",
      updatedAt: "2026-01-01 00:00:00",
    };
    expect(toMatchRecord(row)).toEqual({
      partNumber: "PN",
      description: "Regulator",
      power: 0,
      rjb: 10,
      tjLimit: 125,
      packageType: "SOT-23",
      height: 1.1,
      material: "Silicon",
    });
  });
});

describe("matchKey", () => {
  it.each([
    ["  ABC-1 ", "abc-1"],
    ['"ABC"', "abc"],
    ["'ABC'", "abc"],
    ["\"'ABC'\"", "'abc'"],
    ["' ABC", " abc"], // trimmed before the quote goes, so the blank stays
    ['""', ""],
    ["", ""],
  ])("%j → %j", (text, key) => expect(matchKey(text)).toBe(key));
});

describe("matching", () => {
  it("copies the record's values, sets the match and fills a missing instance power", () => {
    const project = board([part("LM317", { heightMm: 5, description: "old" })]);
    const result = sync(project, [
      record("lm317", { power: 1.5, rjb: 12, height: 4.4, material: "Silicon", footprint: "TO-220" }),
    ]);
    expect(result.parts["LM317::PKG"]).toMatchObject({
      description: "old",
      defaultPowerW: 1.5,
      rjbKPerW: 12,
      heightMm: 4.4,
      materialName: "Silicon",
      footprint: "TO-220",
      match: { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: "lm317" },
    });
    expect(result.instances.U1).toMatchObject({ powerDissipationW: 1.5, active: true });
    expect(project.parts["LM317::PKG"].match).toBeUndefined(); // the input is not changed
  });

  it.each<{
    name: string;
    parts: PcbPart[];
    instances?: Partial<PcbInstance>[];
    records: LibraryMatchRecord[];
    expect: (p: PcbProject) => void;
  }>([
    {
      name: "of two spellings the later record in library order is the match",
      parts: [part("ABC")],
      records: [record("ABC", { power: 1 }), record("'abc'", { power: 2 })],
      expect: (p) => expect(p.parts["ABC::PKG"].match?.matchedRecordId).toBe("'abc'"),
    },
    {
      name: "a quote followed by a blank keeps the blank in the key",
      parts: [part("' ABC"), part("'XYZ")],
      records: [record("ABC"), record("xyz")],
      expect: (p) => {
        expect(p.parts["' ABC::PKG"].match?.status).toBe("unmatched");
        expect(p.parts["'XYZ::PKG"].match?.status).toBe("matched");
        expect(p.instances.U1.active).toBe(false);
      },
    },
    {
      name: "an empty key matches nothing, not even an empty record",
      parts: [part('""')],
      records: [record(""), record('""')],
      expect: (p) => {
        expect(p.parts['""::PKG'].match).toEqual({ status: "unmatched", confidence: 0, source: "none" });
        expect(p.instances.U1.active).toBe(false);
      },
    },
    {
      name: "a part matched by hand takes the library's values while the library holds it, else keeps its own and lends its power",
      parts: [
        part("MANUAL", {
          defaultPowerW: 3,
          match: { status: "manual", confidence: 100, source: "manual", matchedRecordId: "MANUAL" },
        }),
        part("KEPT", {
          defaultPowerW: 3,
          match: { status: "manual", confidence: 100, source: "manual", matchedRecordId: "KEPT" },
        }),
        part("GONE", { match: { status: "manual", confidence: 100, source: "manual" } }),
      ],
      records: [record("MANUAL", { power: 9 })],
      expect: (p) => {
        expect(p.parts["MANUAL::PKG"]).toMatchObject({ defaultPowerW: 9, match: { status: "manual" } });
        expect(p.instances.U1).toMatchObject({ active: true, powerDissipationW: 9, powerSource: "library" });
        expect(p.parts["KEPT::PKG"]).toMatchObject({ defaultPowerW: 3, match: { status: "manual" } });
        expect(p.instances.U2.powerDissipationW).toBe(3);
        // No power of its own: nothing to fill.
        expect(p.instances.U3.powerDissipationW).toBeUndefined();
        expect(p.instances.U3.active).toBe(false);
      },
    },
    {
      name: "a typed power of a hand-updated part's instance is kept",
      parts: [
        part("MANUAL", { defaultPowerW: 1.5, match: { status: "manual", confidence: 100, source: "manual" } }),
        part("X"),
      ],
      instances: [{ powerDissipationW: 0.25 }, {}],
      records: [],
      expect: (p) => expect(p.instances.U1.powerDissipationW).toBe(0.25),
    },
    {
      name: "an instance power of 0 stays; only a missing one is filled",
      parts: [part("P"), part("P2")],
      instances: [{ powerDissipationW: 0 }, {}],
      records: [record("P", { power: 2 }), record("P2", { power: 0.5 })],
      expect: (p) => {
        expect(p.instances.U1.powerDissipationW).toBe(0);
        expect(p.instances.U2.powerDissipationW).toBe(0.5);
      },
    },
    {
      name: "a record without power fills no power and keeps the part's",
      parts: [part("P", { defaultPowerW: 0.7 })],
      records: [record("P", { rjc: 3 })],
      expect: (p) => {
        expect(p.parts["P::PKG"]).toMatchObject({ defaultPowerW: 0.7, rjcKPerW: 3, match: { status: "matched" } });
        expect(p.instances.U1.powerDissipationW).toBeUndefined();
      },
    },
    {
      name: "a part whose record was deleted is unmatched, keeps the copied values and goes inactive",
      parts: [
        part("OLD", {
          defaultPowerW: 1,
          match: { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: "OLD" },
        }),
      ],
      records: [],
      expect: (p) => {
        expect(p.parts["OLD::PKG"]).toMatchObject({ defaultPowerW: 1, match: { status: "unmatched", source: "none" } });
        expect(p.parts["OLD::PKG"].match?.matchedRecordId).toBeUndefined();
        expect(p.instances.U1.active).toBe(false);
      },
    },
    {
      name: "an instance whose part is missing is skipped and inactive",
      parts: [part("P")],
      instances: [{ partId: "NOPE::PKG", active: true }],
      records: [record("P")],
      expect: (p) => {
        expect(p.parts["P::PKG"].match).toBeUndefined(); // no instance uses it
        expect(p.instances.U1.active).toBe(false);
      },
    },
  ])("$name", (c) => c.expect(sync(board(c.parts, c.instances), c.records)));

  it("keeps the instances map when no power was filled, and activation returns the same project when nothing changes", () => {
    const project = board([part("A"), part("B")]);
    const matched = matchPartsToLibrary(project, [record("A"), record("B")]);
    expect(matched.instances).toBe(project.instances);
    expect(matched.parts).not.toBe(project.parts);
    // Matched again against the same library: nothing changes, not even identities.
    expect(matchPartsToLibrary(matched, [record("A"), record("B")])).toBe(matched);
    const unmatched = matchPartsToLibrary(project, []);
    expect(matchPartsToLibrary(unmatched, [])).toBe(unmatched);
    // A changed library value gives a new part and keeps the other.
    const changed = matchPartsToLibrary(matched, [record("A", { rjc: 4 }), record("B")]);
    expect(changed.parts["A::PKG"]).not.toBe(matched.parts["A::PKG"]);
    expect(changed.parts["B::PKG"]).toBe(matched.parts["B::PKG"]);
    const activated = activateByLibraryPartNumbers(matched, [record("a"), record("B")]);
    expect(activated.instances.U1.activeSource).toBe("library");
    expect(activateByLibraryPartNumbers(activated, [record("a"), record("B")])).toBe(activated);
    const off = activateByLibraryPartNumbers(activated, [record("A")]);
    expect(off).not.toBe(activated);
    expect(off.instances.U1).toBe(activated.instances.U1);
    expect(off.instances.U2.active).toBe(false);
  });

  it("a user's active flag is replaced by library membership", () => {
    const project = board([part("A"), part("B")], [{ active: false }, { active: true }]);
    const result = sync(project, [record("A")]);
    expect([result.instances.U1.active, result.instances.U2.active]).toEqual([true, false]);
  });
});

describe("where each value came from", () => {
  const matched = { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: "P" } as const;

  const manual = { status: "manual", confidence: 100, source: "manual", matchedRecordId: "P" } as const;

  it.each<[string, Partial<PcbInstance>, number | undefined, Partial<PcbInstance>, Partial<PcbPart>?]>([
    [
      "a power the library gave follows the library",
      { powerDissipationW: 0.25, powerSource: "library" },
      0.3,
      { powerDissipationW: 0.3, powerSource: "library" },
    ],
    [
      "a typed power stays",
      { powerDissipationW: 0.5, powerSource: "user" },
      0.3,
      { powerDissipationW: 0.5, powerSource: "user" },
    ],
    [
      "a power the user cleared stays cleared",
      { powerSource: "user" },
      0.3,
      { powerDissipationW: undefined, powerSource: "user" },
    ],
    ["a missing power takes the library's", {}, 0.3, { powerDissipationW: 0.3, powerSource: "library" }],
    [
      "an older project's power equal to the library's is left as it is",
      { powerDissipationW: 0.3 },
      0.3,
      { powerDissipationW: 0.3, powerSource: undefined },
    ],
    [
      "an older project's or the board file's other power stays",
      { powerDissipationW: 0.7 },
      0.3,
      { powerDissipationW: 0.7, powerSource: undefined },
    ],
    [
      "a library power of a record without power stays",
      { powerDissipationW: 0.25, powerSource: "library" },
      undefined,
      { powerDissipationW: 0.25 },
    ],
    [
      "after Update Part Library, a power the library gave follows the library",
      { powerDissipationW: 0.25, powerSource: "library" },
      0.3,
      { powerDissipationW: 0.3, powerSource: "library" },
      { defaultPowerW: 0.25, match: manual },
    ],
    [
      "after Update Part Library, a typed power stays",
      { powerDissipationW: 0.5, powerSource: "user" },
      0.3,
      { powerDissipationW: 0.5, powerSource: "user" },
      { defaultPowerW: 0.25, match: manual },
    ],
    [
      "an older project's power equal to the library's as its part kept it follows the library after a reopen",
      { powerDissipationW: 0.25 },
      0.3,
      { powerDissipationW: 0.3, powerSource: "library" },
      { defaultPowerW: 0.25, match: matched },
    ],
    [
      "an older project's power equal to its part's typed power stays",
      { powerDissipationW: 0.25 },
      0.3,
      { powerDissipationW: 0.25, powerSource: undefined },
      { defaultPowerW: 0.25, userValues: ["defaultPowerW"], match: matched },
    ],
    [
      "a power equal to a part's power that never came from the library stays",
      { powerDissipationW: 0.25 },
      0.3,
      { powerDissipationW: 0.25, powerSource: undefined },
      { defaultPowerW: 0.25, match: undefined },
    ],
  ])("%s", (_name, given, power, expected, partValues = { match: matched }) => {
    const project = board([part("P", partValues)], [given]);
    const result = matchPartsToLibrary(project, [record("P", power === undefined ? {} : { power })]);
    const { powerDissipationW, powerSource } = result.instances.U1;
    expect({ powerDissipationW, powerSource }).toEqual({ powerSource: given.powerSource, ...expected });
  });

  it("an older project's power equal to the library's when last read follows the library's change", () => {
    const project = board(
      [
        part("P", { defaultPowerW: 0.25, match: matched }),
        part("Q", { defaultPowerW: 0.25, match: { ...matched, matchedRecordId: "Q" } }),
      ],
      [{ powerDissipationW: 0.25 }, { powerDissipationW: 0.5 }],
    );
    const before = [record("P", { power: 0.25 }), record("Q", { power: 0.25 })];
    // Opened: nothing changes, so the file stays as it was.
    expect(matchPartsToLibrary(project, before)).toBe(project);
    const result = matchPartsToLibrary(project, [record("P", { power: 0.3 }), record("Q", { power: 0.3 })], before);
    expect([result.instances.U1.powerDissipationW, result.instances.U1.powerSource]).toEqual([0.3, "library"]);
    // Q's 0.5 was never the library's: it is the user's.
    expect(result.instances.U2).toBe(project.instances.U2);
  });

  it.each([
    ["matched by part number", matched],
    ["updated by hand", manual],
  ])("a sync takes the library's part values but those the user typed: %s", (_name, match) => {
    const project = board([part("P", { rjbKPerW: 1, rjcKPerW: 9.9, userValues: ["rjcKPerW"], match })]);
    const result = matchPartsToLibrary(project, [record("P", { rjb: 2, rjc: 0.75, power: 0.3 })]);
    expect(result.parts["P::PKG"]).toMatchObject({ rjbKPerW: 2, rjcKPerW: 9.9, defaultPowerW: 0.3, match });
  });

  const reopened = (project: PcbProject): PcbProject =>
    parseCvprojText(serializeCvprojSnapshot(buildCvprojSnapshot({ project }))).project;

  it("a saved project reopened keeps its sources through a sync", () => {
    const project = board(
      [
        part("P", { defaultPowerW: 0.25, rjbKPerW: 1, rjcKPerW: 9.9, userValues: ["rjcKPerW"], match: manual }),
        part("Q"),
      ],
      [
        { powerDissipationW: 0.25, powerSource: "library" },
        { powerDissipationW: 0.5, powerSource: "user", active: true, activeSource: "user" },
      ],
    );
    project.instances.U3 = instance("U3", "P::PKG", { powerDissipationW: 0.7, powerSource: "user" });
    const records = [record("P", { power: 0.3, rjb: 2, rjc: 0.75 })];
    const opened = reopened(project);
    const result = refreshActivation(opened, matchPartsToLibrary(opened, records), records);
    expect(result.parts["P::PKG"]).toMatchObject({
      rjbKPerW: 2,
      rjcKPerW: 9.9,
      userValues: ["rjcKPerW"],
      match: manual,
    });
    expect(result.instances.U1).toMatchObject({ powerDissipationW: 0.3, powerSource: "library" });
    expect(result.instances.U2).toMatchObject({ powerDissipationW: 0.5, powerSource: "user", active: true });
    expect(result.instances.U3).toMatchObject({ powerDissipationW: 0.7, powerSource: "user" });
  });

  it("an older project reopened is left as it was until the library changes its power", () => {
    const project = board([part("P", { defaultPowerW: 0.25, match: matched })], [{ powerDissipationW: 0.25 }]);
    const opened = reopened(project);
    expect(matchPartsToLibrary(opened, [record("P", { power: 0.25 })])).toBe(opened);
    const changed = matchPartsToLibrary(opened, [record("P", { power: 0.3 })]);
    expect(changed.instances.U1).toMatchObject({ powerDissipationW: 0.3, powerSource: "library" });
  });

  it.each<[string, Partial<PcbInstance>, PcbPart["match"], string[], boolean]>([
    [
      "turned on by hand, part not in the library: stays on",
      { active: true, activeSource: "user" },
      undefined,
      [],
      true,
    ],
    [
      "turned off by hand, part in the library: stays off",
      { active: false, activeSource: "user" },
      undefined,
      ["P"],
      false,
    ],
    ["turned on by the library, part left it: off", { active: true, activeSource: "library" }, matched, [], false],
    ["older project, matched part left the library: off", { active: true }, matched, [], false],
    ["on from the board file, never matched: stays on", { active: true }, undefined, [], true],
    ["off, part newly in the library: on", { active: false }, undefined, ["p"], true],
    ["off, part matched before: stays off", { active: false }, matched, ["P"], false],
    ["on by the library, part still there: stays on", { active: true, activeSource: "library" }, matched, ["P"], true],
  ])("Refresh From Library: %s", (_name, given, match, library, active) => {
    const project = board([part("P", { match })], [given]);
    const records = library.map((pn) => record(pn));
    const result = refreshActivation(project, matchPartsToLibrary(project, records), records);
    expect(result.instances.U1.active).toBe(active);
    if (given.activeSource === "user")
      expect(result.instances.U1).toBe(matchPartsToLibrary(project, records).instances.U1);
  });
});
