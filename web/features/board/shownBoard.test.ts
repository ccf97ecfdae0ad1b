import { describe, expect, it } from "vitest";
import { buildDisplayList, type DisplayOptions } from "./componentTable";
import {
  createEmptyProject,
  defaultPartThermal,
  entryValues,
  getEntry,
  type PcbProject,
  type ResolvedComponent,
} from "./model";
import { applyInstancePatch, applyPartPatch, componentRows } from "./operations";
import { BoardDeriver, type ShownBoard } from "./shownBoard";
import { boardStatusBarInput } from "./statusFacts";
import { initialWorkspaceValues } from "./store";

// A board of `count` instances over a few part numbers; a part that is
// missing, one matched, unset and text flags, and powers among them.
function board(count: number, prefix = "U"): PcbProject {
  const p = createEmptyProject();
  for (let k = 0; k < 7; k++) {
    p.parts[`PN${k}::PKG`] = {
      partNumber: k === 6 ? "" : `PN${k}`,
      packageType: "PKG",
      materialName: "Typical Plastic Package",
      thermal: defaultPartThermal(),
      ...(k === 2 ? { match: { status: "matched" as const, confidence: 100, source: "partNumber" as const } } : {}),
    };
  }
  for (let i = 0; i < count; i++) {
    const refDes = `${prefix}${i}`;
    p.instances[refDes] = {
      refDes,
      partId: i % 97 === 0 ? "GONE::PKG" : `PN${i % 7}::PKG`,
      x: i,
      y: 0,
      rotation: 0,
      side: i % 2 === 0 ? "TOP" : "BOTTOM",
      active: i % 5 === 0 ? false : i % 11 === 0 ? ("no" as unknown as boolean) : true,
      visible: i % 13 !== 0,
      ...(i % 3 === 0 ? { powerDissipationW: i / 1000 } : {}),
    };
  }
  return p;
}

/** What the page showed before boards were worked out in slices. */
function unsliced(project: PcbProject) {
  const resolved: ResolvedComponent[] = [];
  for (const instance of entryValues(project.instances)) {
    const part = getEntry(project.parts, instance.partId);
    if (part !== undefined) resolved.push({ instance, part });
  }
  const counts = boardStatusBarInput({ ...initialWorkspaceValues(), pcbProject: project });
  return {
    rows: componentRows(project),
    resolved,
    facts: { instanceCount: counts.instanceCount, mappedCount: counts.mappedCount, totalHeatW: counts.totalHeatW },
  };
}

const DISPLAY: DisplayOptions = {
  search: "",
  activeOnly: false,
  expanded: new Set(["PN1", "Unknown"]),
  sortKey: "partNumber",
  sortDirection: "asc",
};
const shape = (rows: Parameters<typeof buildDisplayList>[0]) =>
  buildDisplayList(rows, DISPLAY).items.map((item) =>
    item.type === "group" ? `${item.partNumber}(${item.count})` : item.data.refDes,
  );

/** A board source, a hand-turned scheduler and a clock that moves with every reading. */
function rig(first: PcbProject | null, options: { atOnceLimit?: number } = {}) {
  let project = first;
  const sourceListeners = new Set<() => void>();
  const queue: { run: () => void; live: boolean }[] = [];
  let clock = 0;
  const deriver = new BoardDeriver(
    {
      getProject: () => project,
      subscribe: (listener) => {
        sourceListeners.add(listener);
        return () => sourceListeners.delete(listener);
      },
    },
    {
      schedule: (run) => {
        const entry = { run, live: true };
        queue.push(entry);
        return () => {
          entry.live = false;
        };
      },
      now: () => (clock += 0.01),
      sliceMs: 0.05,
      atOnceLimit: options.atOnceLimit ?? 100,
    },
  );
  const notified: ShownBoard[] = [];
  deriver.subscribe(() => notified.push(deriver.current()));
  return {
    deriver,
    notified,
    set(next: PcbProject | null) {
      project = next;
      for (const listener of [...sourceListeners]) listener();
    },
    /** Runs the next live slice; false when none is waiting. */
    step(): boolean {
      while (queue.length > 0) {
        const entry = queue.shift()!;
        if (entry.live) {
          entry.run();
          return true;
        }
      }
      return false;
    },
    /** Runs every slice, asking for the shown board after each as a render would; answers how many ran. */
    finish(): number {
      let slices = 0;
      while (this.step()) {
        slices++;
        deriver.current();
      }
      return slices;
    },
  };
}

function expectShown(shown: ShownBoard, project: PcbProject) {
  const want = unsliced(project);
  expect(shown.project).toBe(project);
  expect(shown.derived).not.toBeNull();
  expect(shown.derived!.rows).toEqual(want.rows);
  expect(shown.derived!.resolved).toEqual(want.resolved);
  expect(shown.derived!.facts).toEqual(want.facts);
  expect(shape(shown.derived!.rows)).toEqual(shape(want.rows));
}

describe("the shown board", () => {
  it("shows no board, and a small board in the turn that brings it", () => {
    const r = rig(null);
    expect(r.deriver.current()).toEqual({ project: null, derived: null });
    const small = board(100);
    r.set(small);
    expectShown(r.deriver.current(), small);
    expect(r.deriver.current()).toBe(r.deriver.current());
    expect(r.step()).toBe(false);
  });

  it("works a large board out in slices, shows no rows until complete, and then what the whole pass shows", () => {
    const large = board(3000);
    const r = rig(large);
    const pending = r.deriver.current();
    expect(pending).toEqual({ project: large, derived: null });
    expect(r.deriver.current()).toBe(pending);
    expect(r.finish()).toBeGreaterThan(1);
    expect(r.notified.map((s) => s.project)).toEqual([large]);
    expectShown(r.deriver.current(), large);
    expect(r.deriver.current()).toBe(r.notified[0]);
  });

  it.each([
    ["a new board", () => board(2500, "N")],
    ["no board", () => null],
  ])("gives up a board mid-slice for %s, never showing it", (_name, make) => {
    const first = board(3000);
    const r = rig(first);
    r.deriver.current();
    r.step();
    r.step();
    const next = make();
    r.set(next);
    const shown = r.deriver.current();
    expect(shown.derived).toBeNull();
    r.finish();
    const completed = r.notified.filter((s) => s.derived !== null).map((s) => s.project);
    expect(completed).toEqual(next === null ? [] : [next]);
    if (next !== null) expectShown(r.deriver.current(), next);
  });

  it("takes an edit made mid-slice into the board being worked out", () => {
    const first = board(3000);
    const r = rig(first);
    r.deriver.current();
    r.step();
    r.step();
    const edited = applyInstancePatch(first, ["U1", "U2999"], { active: false, powerDissipationW: 2.5 });
    r.set(edited);
    expect(r.deriver.current().derived).toBeNull();
    r.finish();
    const shown = r.deriver.current();
    expectShown(shown, edited);
    expect(shown.derived!.rows.find((row) => row.refDes === "U2999")).toMatchObject({
      active: false,
      powerDissipationW: 2.5,
    });
  });

  it.each([
    ["an instance patch", (p: PcbProject) => applyInstancePatch(p, ["U4"], { visible: false }), () => ["U4"]],
    [
      "a part patch",
      (p: PcbProject) => applyPartPatch(p, "PN3::PKG", { description: "edited" }),
      (p: PcbProject) =>
        entryValues(p.instances)
          .filter((i) => i.partId === "PN3::PKG")
          .map((i) => i.refDes),
    ],
  ])("shows %s of the board shown at once, keeping every row it left alone", (_name, edit, touched) => {
    const first = board(3000);
    const r = rig(first);
    r.deriver.current();
    r.finish();
    const before = new Map(r.deriver.current().derived!.rows.map((row) => [row.refDes, row]));
    const edited = edit(first);
    r.set(edited);
    const shown = r.deriver.current();
    expectShown(shown, edited);
    expect(r.step()).toBe(false);
    const renewed = shown.derived!.rows.filter((row) => row !== before.get(row.refDes)).map((row) => row.refDes);
    expect(renewed).toEqual(touched(first));
  });

  it("keeps the lists when a change leaves every row as it was", () => {
    const first = board(3000);
    const r = rig(first);
    r.deriver.current();
    r.finish();
    const before = r.deriver.current().derived!;
    const moved = { ...first, metadata: { sourceFileName: "renamed.emn" } };
    r.set(moved);
    const after = r.deriver.current().derived!;
    expect(after.project).toBe(moved);
    expect(after.rows).toBe(before.rows);
    expect(after.resolved).toBe(before.resolved);
  });
});
