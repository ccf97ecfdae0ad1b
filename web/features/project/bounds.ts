// What a project may hold before it is opened: a file the program could not
// write back (nesting so deep that writing it exhausts the stack) or could
// not show (millions of outline points hold the page for minutes at every
// start) is refused here, naming the field. The limits lie far above real
// boards.

import { ProjectFieldError } from "./check";

/** Levels of objects and lists below the file's top. */
export const MAX_DEPTH = 64;
/** Points of one loop: a board outline, a cut-out or a part's outline. */
export const MAX_LOOP_POINTS = 1_000_000;
/** Points of every loop of the project together. */
export const MAX_PROJECT_POINTS = 4_000_000;
/** Loops of the board outline, or of one part's outline. */
export const MAX_LOOPS = 200_000;
/** Components, and parts. */
export const MAX_INSTANCES = 500_000;
export const MAX_PARTS = 500_000;

type Obj = Record<string, unknown>;

const isObj = (value: unknown): value is Obj => typeof value === "object" && value !== null && !Array.isArray(value);
const count = (n: number) => n.toLocaleString("en-US");

function fail(where: string, what: string): never {
  throw new ProjectFieldError(`${where}: ${what}`);
}

/** The path of the field reached through `keys`, as a reader finds it in the file. */
function fieldPath(keys: readonly (string | number)[]): string {
  const shown = keys.slice(0, 8).map((k, i) => (typeof k === "number" ? `[${k}]` : i === 0 ? k : `.${k}`));
  return shown.join("") + (keys.length > 8 ? "..." : "");
}

/**
 * Refuses a value nested deeper than MAX_DEPTH, naming the field. Walked with
 * a stack of its own: the nesting that is refused would overflow a recursive walk.
 */
export function checkDepth(root: unknown): void {
  interface Frame {
    value: Obj | unknown[];
    keys: string[] | null;
    next: number;
  }
  const open = (value: object): Frame =>
    Array.isArray(value) ? { value, keys: null, next: 0 } : { value: value as Obj, keys: Object.keys(value), next: 0 };
  if (typeof root !== "object" || root === null) return;
  const frames: Frame[] = [open(root)];
  while (frames.length > 0) {
    const top = frames[frames.length - 1];
    const size = top.keys === null ? (top.value as unknown[]).length : top.keys.length;
    if (top.next === size) {
      frames.pop();
      continue;
    }
    const at = top.next++;
    const child = top.keys === null ? (top.value as unknown[])[at] : (top.value as Obj)[top.keys[at]];
    if (typeof child !== "object" || child === null) continue;
    if (frames.length >= MAX_DEPTH) {
      const keys = frames.map((f) => (f.keys === null ? f.next - 1 : f.keys[f.next - 1]));
      fail(fieldPath(keys), `is nested more than ${MAX_DEPTH} levels deep, which a project cannot be written with`);
    }
    frames.push(open(child));
  }
}

function countKeys(value: unknown): number {
  if (!isObj(value)) return 0;
  let n = 0;
  for (const key in value) if (Object.prototype.hasOwnProperty.call(value, key)) n++;
  return n;
}

/** Refuses a project that holds more than the limits above, naming the field. */
export function checkProjectSize(project: Obj): void {
  const instances = countKeys(project.instances);
  if (instances > MAX_INSTANCES) fail("instances", `${count(instances)} components, more than ${count(MAX_INSTANCES)}`);
  const parts = countKeys(project.parts);
  if (parts > MAX_PARTS) fail("parts", `${count(parts)} parts, more than ${count(MAX_PARTS)}`);
  let points = 0;
  const loops = (value: unknown, where: string) => {
    if (!Array.isArray(value)) return;
    if (value.length > MAX_LOOPS) fail(where, `${count(value.length)} loops, more than ${count(MAX_LOOPS)}`);
    value.forEach((loop: unknown, i: number) => {
      if (!Array.isArray(loop)) return;
      if (loop.length > MAX_LOOP_POINTS) {
        fail(
          `${where} ${i + 1}`,
          `holds ${count(loop.length)} points, more than the ${count(MAX_LOOP_POINTS)} of a loop`,
        );
      }
      points += loop.length;
      if (points > MAX_PROJECT_POINTS) {
        fail(`${where} ${i + 1}`, `brings the project's outline points past ${count(MAX_PROJECT_POINTS)}`);
      }
    });
  };
  const board = project.board;
  if (isObj(board)) loops(board.outlineLoops, "board outline loop");
  if (isObj(project.parts)) {
    for (const id in project.parts) {
      const part = project.parts[id];
      if (isObj(part)) loops(part.geometry, `part ${id} outline`);
    }
  }
}
