// What the page shows of the store's board: its component list, table rows
// and status facts. A large new board is worked out in slices across turns,
// so bringing it in never holds the page for long; until it is complete the
// page shows no rows at all, never the previous board's. An edit of the board
// shown (same `board` object: patches, library matches) is worked out at once,
// reusing every row whose instance and part are unchanged, so the table never
// lags behind an edit.

import { useSyncExternalStore } from "react";
import { isPowerInRange } from "@/frame/numberField";
import { afterFrame } from "@/frame/turns";
import { prepareInSteps } from "./componentTable";
import { getEntry, type PcbInstance, type PcbPart, type PcbProject, type ResolvedComponent } from "./model";
import { componentRow, type ComponentRow } from "./operations";
import { rememberResolvedComponents, useWorkspaceStore } from "./store";

export interface BoardFacts {
  instanceCount: number;
  /** Instances whose part was matched or set by hand. */
  mappedCount: number;
  /** Power of the active instances, in watts. */
  totalHeatW: number;
}

export interface DerivedBoard {
  project: PcbProject;
  /** Every instance with its part, in instance order (`selectResolvedComponents`). */
  resolved: ResolvedComponent[];
  /** The component table's rows, in instance order (`componentRows`). */
  rows: ComponentRow[];
  facts: BoardFacts;
}

export interface ShownBoard {
  /** The store's board. */
  project: PcbProject | null;
  /** What the page shows of it; null while a large new board is still being worked out. */
  derived: DerivedBoard | null;
}

/** One board's derivation, resumable: what each instance key gave, to be reused by the next one. */
class Derivation {
  readonly keys: string[];
  readonly instancesAt: PcbInstance[];
  readonly partsAt: (PcbPart | undefined)[];
  readonly rows: ComponentRow[];
  readonly resolvedAt: (ResolvedComponent | undefined)[];
  /** Keys worked out so far. */
  done = 0;
  private mapped = 0;
  private heat = 0;
  private reused = 0;
  private tableStep: ((deadline: number, now: () => number) => boolean) | null = null;
  private result: DerivedBoard | null = null;

  constructor(
    readonly project: PcbProject,
    /** An earlier derivation of the same board, complete or not. */
    private readonly base: Derivation | null,
  ) {
    this.keys = Object.keys(project.instances);
    const n = this.keys.length;
    this.instancesAt = new Array(n);
    this.partsAt = new Array(n);
    this.rows = new Array(n);
    this.resolvedAt = new Array(n);
  }

  get size(): number {
    return this.keys.length;
  }

  get derived(): DerivedBoard | null {
    return this.result;
  }

  /** Works until `now()` passes the deadline; true once complete. */
  run(deadline: number, now: () => number): boolean {
    if (this.result !== null) return true;
    const { keys, instancesAt, partsAt, rows, resolvedAt, base } = this;
    const { instances, parts } = this.project;
    const n = keys.length;
    const reusable = base === null ? 0 : Math.min(base.done, n);
    let i = this.done;
    for (; i < n; i++) {
      if ((i & 255) === 0 && i > this.done && now() >= deadline) break;
      const key = keys[i];
      const instance = instances[key];
      const part = getEntry(parts, instance.partId);
      instancesAt[i] = instance;
      partsAt[i] = part;
      if (i < reusable && base!.keys[i] === key && base!.instancesAt[i] === instance && base!.partsAt[i] === part) {
        rows[i] = base!.rows[i];
        resolvedAt[i] = base!.resolvedAt[i];
        this.reused++;
      } else {
        rows[i] = componentRow(instance, part);
        resolvedAt[i] = part === undefined ? undefined : { instance, part };
      }
      const status = part?.match?.status;
      if (status === "matched" || status === "manual") this.mapped++;
      if (instance.active !== false && isPowerInRange(instance.powerDissipationW))
        this.heat += instance.powerDissipationW;
    }
    this.done = i;
    if (i < n || now() >= deadline) return false;

    // Nothing the rows read changed: the previous lists stay, and so do the table's sort data.
    const same = base !== null && base.result !== null && this.reused === n && base.size === n;
    const rowList = same ? base.result!.rows : rows;
    if (!same) {
      this.tableStep ??= prepareInSteps(rowList);
      if (!this.tableStep(deadline, now)) return false;
    }
    const resolved = same ? base.result!.resolved : resolvedAt.filter((c): c is ResolvedComponent => c !== undefined);
    rememberResolvedComponents(this.project, resolved);
    this.result = {
      project: this.project,
      resolved,
      rows: rowList,
      facts: { instanceCount: n, mappedCount: this.mapped, totalHeatW: this.heat },
    };
    return true;
  }
}

export interface BoardSource {
  getProject: () => PcbProject | null;
  /** Called on every change of the source; the deriver sorts out whether the board changed. */
  subscribe: (listener: () => void) => () => void;
}

export interface DeriverOptions {
  /** Runs a slice in a later turn; answers a cancel. */
  schedule?: (run: () => void) => () => void;
  now?: () => number;
  /** How long one slice may run. */
  sliceMs?: number;
  /** New boards of at most this many instances are worked out at once. */
  atOnceLimit?: number;
}

const NO_BOARD: ShownBoard = Object.freeze({ project: null, derived: null });

/** Boards up to this many instances are shown in the turn that brings them. */
export const AT_ONCE_LIMIT = 5000;

/**
 * The shown board of a board source, as a store for `useSyncExternalStore`.
 * Only the board asked for is worked on: a newer board arriving mid-slice
 * replaces the one in progress, reusing what it made of the same board.
 */
export class BoardDeriver {
  private readonly shown = new WeakMap<PcbProject, ShownBoard>();
  private latest: Derivation | null = null;
  private job: { work: Derivation; pending: ShownBoard; cancel: () => void } | null = null;
  private readonly listeners = new Set<() => void>();
  private readonly schedule: (run: () => void) => () => void;
  private readonly now: () => number;
  private readonly sliceMs: number;
  private readonly atOnceLimit: number;

  constructor(
    private readonly source: BoardSource,
    options: DeriverOptions = {},
  ) {
    this.schedule = options.schedule ?? afterFrame;
    this.now = options.now ?? (() => performance.now());
    this.sliceMs = options.sliceMs ?? 12;
    this.atOnceLimit = options.atOnceLimit ?? AT_ONCE_LIMIT;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    const unsubscribe = this.source.subscribe(listener);
    return () => {
      this.listeners.delete(listener);
      unsubscribe();
    };
  };

  /** The shown board for the source's board now; the same object until either changes. */
  current = (): ShownBoard => {
    const project = this.source.getProject();
    if (project === null) {
      this.cancelJob();
      return NO_BOARD;
    }
    const known = this.shown.get(project);
    if (known !== undefined) return known;
    const job = this.job;
    if (job !== null && job.work.project === project) return job.pending;

    const latest = this.latest !== null && this.latest.project.board === project.board ? this.latest : null;
    const partial = job !== null && job.work.project.board === project.board ? job.work : null;
    this.cancelJob();
    const work = new Derivation(project, latest ?? partial);
    // The board shown, edited: at once, so the table never shows a row the edit changed.
    if (latest !== null || work.size <= this.atOnceLimit) {
      work.run(Infinity, this.now);
      return this.finish(work);
    }
    const pending: ShownBoard = { project, derived: null };
    // The render that lists the board takes a turn of its own, after the last slice.
    const handOver = () => {
      if (this.job?.work !== work) return;
      this.job = null;
      this.finish(work);
      for (const listener of [...this.listeners]) listener();
    };
    const slice = () => {
      if (this.job?.work !== work) return;
      this.job.cancel = this.schedule(work.run(this.now() + this.sliceMs, this.now) ? handOver : slice);
    };
    this.job = { work, pending, cancel: this.schedule(slice) };
    return pending;
  };

  private finish(work: Derivation): ShownBoard {
    const shown: ShownBoard = { project: work.project, derived: work.derived };
    this.shown.set(work.project, shown);
    this.latest = work;
    return shown;
  }

  private cancelJob(): void {
    this.job?.cancel();
    this.job = null;
  }
}

const workspaceSource: BoardSource = {
  getProject: () => useWorkspaceStore.getState().pcbProject,
  subscribe: (listener) => useWorkspaceStore.subscribe(listener),
};

/** The shown board of the window's workspace store. */
export const workspaceBoard = new BoardDeriver(workspaceSource);

export function useShownBoard(deriver: BoardDeriver = workspaceBoard): ShownBoard {
  return useSyncExternalStore(deriver.subscribe, deriver.current);
}
