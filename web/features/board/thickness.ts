// The board thickness rules side by side, with the one assumed 1.6 mm:
// - the status bar, the dialogs and the exports: `currentBoardThickness`;
// - the project save: `savedThicknessMm` (the field as typed, else the model's);
// - the 3D view: `viewBoardThickness` (the given one unless 0 or not a number);
// - the STEP solid: the host's `board_thickness` (src/step_export/board_solid.cpp)
//   takes the thickness the saved project gives and, at 1e-9 mm or less or not
//   a number, the same 1.6 mm.
// The thickness field is what the user (or the project, or the stack-up editor)
// last set; the model's own values are what the board file said.

import { lengthText } from "@/frame/numberText";
import type { PcbProject } from "./model";

/** What the 3D view, the STEP solid, the stack-up editor and the exports take when the board states no thickness. */
export const ASSUMED_BOARD_THICKNESS_MM = 1.6;

export interface BoardThickness {
  mm: number;
  /** True when the board states none and the assumed value stands in. */
  assumed: boolean;
  /** True when it is the user's own, applied in the stack-up editor, rather than the board file's. */
  fromStackup?: boolean;
}

export interface ThicknessSources {
  pcbProject: PcbProject | null;
  /** The store's thickness field as typed. */
  thickness: string;
  userThicknessMm?: number | null;
}

function positive(n: unknown): n is number {
  return typeof n === "number" && Number.isFinite(n) && n > 0;
}

/** The leading number of a typed thickness ("1.6 mm" reads 1.6), or NaN. */
export function readThicknessText(text: string): number {
  return Number.parseFloat(text);
}

/** The thickness field's leading number ("1.6 mm" gives 1.6), or null when it gives no finite number. */
export function readThicknessField(text: string): number | null {
  const value = readThicknessText(text);
  return Number.isFinite(value) ? value : null;
}

/** What the project file stores: the field's number, else the model's thickness, else 0. */
export function savedThicknessMm(text: string, modelThicknessMm: number | undefined): number {
  return readThicknessField(text) ?? modelThicknessMm ?? 0;
}

/** The 3D view's board thickness: the given one when it is a non-zero number, else the assumed 1.6 mm. */
export function viewBoardThickness(pcbThicknessMm: number | undefined): number {
  return typeof pcbThicknessMm === "number" && Number.isFinite(pcbThicknessMm) && pcbThicknessMm !== 0
    ? pcbThicknessMm
    : ASSUMED_BOARD_THICKNESS_MM;
}

/**
 * The board's current thickness: the stack-up editor's last value, else the
 * thickness field, else the model's thickness, else the reader's statistics,
 * else the stack-up's total; without any, the assumed 1.6 mm. Null without a
 * board model.
 */
export function currentBoardThickness(sources: ThicknessSources): BoardThickness | null {
  const project = sources.pcbProject;
  if (project === null) return null;
  const board = project.board;
  const candidates = [
    sources.userThicknessMm,
    readThicknessText(sources.thickness),
    board.thicknessMm,
    board.stats?.thickness,
    board.stackup?.totalThickness,
  ];
  const found = candidates.find(positive);
  if (found === undefined) return { mm: ASSUMED_BOARD_THICKNESS_MM, assumed: true };
  // The reader's statistics are what the file said; a value that differs from them was the user's.
  const fileSaid = board.stats?.thickness;
  const fromStackup = positive(sources.userThicknessMm) || (positive(fileSaid) && found !== fileSaid);
  return fromStackup ? { mm: found, assumed: false, fromStackup } : { mm: found, assumed: false };
}

/**
 * The model as the exports see it: its thickness replaced by the current one,
 * so every file agrees with the status bar. The same model when nothing changes.
 */
export function withCurrentThickness(sources: ThicknessSources): PcbProject | null {
  const project = sources.pcbProject;
  const current = currentBoardThickness(sources);
  if (project === null || current === null || project.board.thicknessMm === current.mm) return project;
  return { ...project, board: { ...project.board, thicknessMm: current.mm } };
}

/** A thickness as the dialogs show it: to a tenth of a micrometre, without trailing zeros (1.6 as "1.6"). */
export function thicknessText(thickness: BoardThickness | null): string {
  return thickness === null ? "" : lengthText(thickness.mm);
}

/** Where a dialog's proposed thickness comes from, said under its field; undefined without a board. */
export function thicknessNote(thickness: BoardThickness | null): string | undefined {
  if (thickness === null) return undefined;
  const text = `${thicknessText(thickness)} mm`;
  if (thickness.assumed) return `Assumed: ${text} (the board file states none)`;
  return thickness.fromStackup ? `From the stack-up: ${text}` : `Default from imported PCB: ${text}`;
}
