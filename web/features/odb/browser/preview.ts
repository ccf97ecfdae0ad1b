// The ODB++ reader the preview worker runs: finds its way through the job
// (steps, units, profile, thickness, placement files) and builds the preview.

import { boardStatsFromLoops } from "../../board/geometry";
import type { BoardOutlinePoint, BoardStats } from "../../board/model";
import {
  entryText,
  formatCount,
  readArchive,
  splitLines,
  type ArchiveEntry,
  type ArchiveFile,
  type StageCallback,
} from "../archive";
import {
  attachPackageData,
  buildPackageMap,
  buildPreviewComponents,
  mergeFileRecords,
  placementSideHint,
  readComponentRecords,
  type OdbComponentRecord,
  type OdbPackageMap,
  type OdbPreviewComponent,
} from "../components";
import { parseOdbContours, scaleLoops } from "../contours";
import {
  odbIssue,
  summarizeOdbDiagnostics,
  type OdbDiagnosticCode,
  type OdbDiagnosticIssue,
  type OdbDiagnosticsSummary,
  type OdbEffectiveRotationMode,
  type OdbRotationMode,
} from "../domain/diagnostics";
import { NUMBER_OUT_OF_RANGE, outOfRangeMessage, RangeGuard } from "../ranges";
import { READING_ODB_ARCHIVE } from "../importStage";
import { parseOdbStackup, type OdbStackup } from "../stackup";
import {
  effectiveUnitWord,
  fineLengthFactor,
  lengthFactor,
  readUnitWord,
  tailPattern,
  valueUnitFactor,
} from "../units";

export type OdbDetectedUnit = "INCH" | "MM" | "UNKNOWN";

export interface OdbPreviewDebug {
  totalEntries: number;
  placementCandidateCount: number;
  matchedPlacementPaths: string[];
  extractedThickness: number | null;
  detectedUnit: OdbDetectedUnit;
  sourceStep?: string;
  rotationMode: OdbEffectiveRotationMode;
  rotationDecision: string;
  sourceApp?: string;
  diagnostics: OdbDiagnosticsSummary;
}

export interface OdbPreviewResult {
  components: OdbPreviewComponent[];
  boardOutline: BoardOutlinePoint[][];
  pcbStats: BoardStats;
  stackup: OdbStackup | null;
  count: number;
  debug: OdbPreviewDebug;
}

export interface ParseOdbPreviewOptions {
  rotationMode?: OdbRotationMode;
  onStage?: StageCallback;
}

// ---------------------------------------------------------------------------
// Paths

const INFO = tailPattern("misc/info");
const MATRIX_FILE = tailPattern("matrix/matrix");
const IN_STEPS_FOLDER = /(?:^|\/)steps\/./i;
const EDA_DATA = /(?:^|\/)steps\/[^/]+\/eda\/data$/i;
const LAYER_COMPONENTS = /(?:^|\/)steps\/[^/]+\/layers\/[^/]*comp[^/]*\/components$/i;
const STEP_COMPONENTS = /(?:^|\/)steps\/[^/]+\/components$/i;
const PROFILE = /(?:^|\/)steps\/[^/]+\/(?:(?:eda\/)?(?:profile|outline)|(?:profile|outline)\/[^/]+)$/i;
const THICKNESS_SOURCE = /(?:\/MAIN\.EDA$|[^/]\/(?:profile|outline)\/|(?:^|\/)misc\/attrlist$)/i;

/** The segment after the first "steps" segment, or undefined. */
export function stepOfPath(path: string): string | undefined {
  const parts = path.split("/");
  const at = parts.findIndex((p) => p.toLowerCase() === "steps");
  return at >= 0 && at + 1 < parts.length - 1 ? parts[at + 1] : undefined;
}

/** Why an archive that holds neither a matrix nor a steps folder is refused: it is no job at all. */
export const NOT_AN_ODB_JOB = "not an ODB++ job (no matrix and no steps)";

export function isOdbJob(entries: readonly ArchiveEntry[]): boolean {
  return entries.some((e) => MATRIX_FILE.test(e.path) || IN_STEPS_FOLDER.test(e.path));
}

// compress(1) output: named ".Z", or starting with its magic bytes.
function isCompressMember(entry: ArchiveEntry): boolean {
  return entry.path.endsWith(".Z") || (entry.data.length >= 2 && entry.data[0] === 0x1f && entry.data[1] === 0x9d);
}

const NAMED_AT_MOST = 5;

/** The error issue of the members this reader cannot expand, or undefined when there are none. */
export function compressedMembersIssue(entries: readonly ArchiveEntry[]): OdbDiagnosticIssue | undefined {
  const paths = entries.filter(isCompressMember).map((e) => e.path);
  if (paths.length === 0) return undefined;
  const named = paths.slice(0, NAMED_AT_MOST).join(", ");
  const more = paths.length > NAMED_AT_MOST ? `, and ${formatCount(paths.length - NAMED_AT_MOST)} more` : "";
  const what = paths.length === 1 ? "1 archive member is" : `${formatCount(paths.length)} archive members are`;
  return {
    level: "error",
    code: "COMPRESSED_MEMBERS",
    message: `${what} compressed with compress(1) (.Z) and not read: ${named}${more}.`,
  };
}

/** The warning that names the step read and the other steps that hold placements. */
export function stepChosenIssue(mainStep: string, steps: readonly string[]): OdbDiagnosticIssue | undefined {
  const others: string[] = [];
  for (const step of steps) if (step !== "" && step !== mainStep && !others.includes(step)) others.push(step);
  if (others.length === 0) return undefined;
  return {
    level: "warning",
    code: "STEP_CHOSEN",
    message: `Step '${mainStep}' was read; also in the archive: ${others.join(", ")}`,
  };
}

function isPlacementCandidate(path: string): boolean {
  return EDA_DATA.test(path) || LAYER_COMPONENTS.test(path) || STEP_COMPONENTS.test(path);
}

// ---------------------------------------------------------------------------
// Source application, rotation, main step, thickness

function firstLineValue(text: string, key: string): string | undefined {
  const m = new RegExp(`^[ \\t]*${key}=(.*)$`, "im").exec(text);
  return m === null ? undefined : m[1].trim();
}

export function readOdbSourceApp(entries: readonly ArchiveEntry[]): string | undefined {
  const info = entries.find((e) => INFO.test(e.path));
  if (info === undefined) return undefined;
  const text = entryText(info);
  const saveApp = firstLineValue(text, "SAVE_APP");
  if (saveApp !== undefined && saveApp !== "") return saveApp;
  const source = firstLineValue(text, "ODB_SOURCE");
  return source !== undefined && source !== "" ? source : undefined;
}

export interface OdbRotationDecision {
  mode: OdbEffectiveRotationMode;
  decision: string;
}

export function decideOdbRotation(
  requested: OdbRotationMode | undefined,
  sourceApp: string | undefined,
): OdbRotationDecision {
  if (requested === "raw") return { mode: "raw", decision: "manual:raw" };
  if (requested === "cw") return { mode: "cw", decision: "manual:cw" };
  const app = (sourceApp ?? "").toLowerCase();
  if (app.includes("fablink")) return { mode: "raw", decision: "auto:fablink->raw" };
  if (app.includes("xpedition layout")) return { mode: "raw", decision: "auto:layout->raw" };
  return { mode: "raw", decision: "auto:default->raw" };
}

const AROUND = String.raw`(?:^|[_-])`;
const AFTER = String.raw`(?:$|[_-])`;

function stepScore(name: string): number {
  const lower = name.toLowerCase();
  let score = 0;
  if (/panel|array|coupon|rail/.test(lower)) score -= 200;
  if (new RegExp(`${AROUND}master${AFTER}`).test(lower)) score += 140;
  if (new RegExp(`${AROUND}main${AFTER}`).test(lower)) score += 120;
  if (/board|pcb/.test(lower)) score += 60;
  if (/single|unit/.test(lower)) score += 20;
  return score + Math.min(name.length, 40) / 100;
}

export function selectMainStep(names: readonly string[]): string | undefined {
  const unique: string[] = [];
  for (const raw of names) {
    const name = raw.trim();
    if (name !== "" && !unique.includes(name)) unique.push(name);
  }
  if (unique.length === 0) return undefined;
  if (unique.length === 1) return unique[0];
  const scored = unique.map((name) => ({ name, score: stepScore(name) }));
  scored.sort((a, b) => b.score - a.score || a.name.length - b.name.length || a.name.localeCompare(b.name));
  return scored[0].name;
}

const THICKNESS_NUMBER = String.raw`([+-]?(?:\d+(?:\.\d*)?|\.\d+))\s*(INCH|IN|MIL|MM|UM|\u00b5M|\u03bcM)?(?![A-Za-z0-9])`;
const BOARD_THICKNESS_LINE = new RegExp(
  String.raw`(?:^|[^A-Za-z0-9])(?:BOARD|PCB)(?:_|\s*)THICKNESS(?![A-Za-z0-9_])[\s=:]+${THICKNESS_NUMBER}`,
  "i",
);
const THICKNESS_LINE = new RegExp(String.raw`^THICKNESS(?![A-Za-z0-9_])[\s=:]+${THICKNESS_NUMBER}`, "i");

/**
 * Board thickness in millimetres from a text, or undefined. A text without a
 * unit line is in `jobUnit`, else in inches.
 */
export function readBoardThickness(text: string, jobUnit?: string): number | undefined {
  const factor = fineLengthFactor(effectiveUnitWord(text, jobUnit));
  const value = (m: RegExpExecArray): number => {
    const n = Number(m[1]);
    const unit = m[2] === undefined ? undefined : valueUnitFactor(m[2]);
    return n * (unit ?? factor);
  };
  let remembered: number | undefined;
  for (const raw of splitLines(text)) {
    const line = raw.trim();
    if (line === "" || line[0] === "#" || line[0] === ";") continue;
    const board = BOARD_THICKNESS_LINE.exec(line);
    if (board !== null) {
      const v = value(board);
      if (v > 0 && v < 100) return v;
      continue;
    }
    if (remembered === undefined) {
      const plain = THICKNESS_LINE.exec(line);
      if (plain !== null) {
        const v = value(plain);
        if (v > 0 && v < 100) remembered = v;
      }
    }
  }
  return remembered;
}

function pointCount(loops: readonly (readonly unknown[])[]): number {
  let n = 0;
  for (const loop of loops) n += loop.length;
  return n;
}

// ---------------------------------------------------------------------------
// The reading

export async function parseOdbPreview(
  file: ArchiveFile,
  options: ParseOdbPreviewOptions = {},
): Promise<OdbPreviewResult> {
  const stage: StageCallback = options.onStage ?? (() => {});
  const issues: OdbDiagnosticIssue[] = [];
  const raise = (code: OdbDiagnosticCode) => issues.push(odbIssue(code));

  stage("preview-start", READING_ODB_ARCHIVE, 0);
  const entries = await readArchive(file, { onStage: stage });
  // Anything else would replace the user's board by an empty one.
  if (!isOdbJob(entries)) throw new Error(NOT_AN_ODB_JOB);
  const compressed = compressedMembersIssue(entries);
  if (compressed !== undefined) issues.push(compressed);
  stage("archive-loaded", `Archive loaded (${formatCount(entries.length)} entries).`, 58);
  // What the diagnostics say is not read is not read: as text, its bytes are garbage.
  const readable = compressed === undefined ? entries : entries.filter((e) => !isCompressMember(e));

  const texts = new Map<ArchiveEntry, string>();
  const textOf = (entry: ArchiveEntry): string => {
    let text = texts.get(entry);
    if (text === undefined) {
      text = entryText(entry);
      texts.set(entry, text);
    }
    return text;
  };

  const sourceApp = readOdbSourceApp(readable);
  const info = readable.find((e) => INFO.test(e.path));
  const jobUnit = info === undefined ? undefined : readUnitWord(textOf(info));
  const rotation = decideOdbRotation(options.rotationMode ?? "auto", sourceApp);

  const guard = new RangeGuard();
  const parsedStackup = parseOdbStackup(readable, { jobUnit });
  const stackup = parsedStackup === null ? null : guard.stackup(parsedStackup);
  if (stackup !== null) {
    const total = stackup.totalThickness;
    const t = total === undefined ? "unknown" : total.toFixed(3);
    stage(
      "stackup-parsed",
      `Parsed PCB stackup (${formatCount(stackup.layers.length)} layers, thickness ${t} mm).`,
      60,
    );
  } else {
    raise("STACKUP_MISSING");
    stage("stackup-missing", "No matrix/stackup file found; using default board thickness.", 60);
  }

  let candidates = readable.filter((e) => isPlacementCandidate(e.path));
  const candidateSteps = candidates.map((e) => (stepOfPath(e.path) ?? "").trim());
  const mainStep = selectMainStep(candidateSteps);
  if (mainStep !== undefined) {
    candidates = candidates.filter((e) => (stepOfPath(e.path) ?? "").trim() === mainStep);
    const chosen = stepChosenIssue(mainStep, candidateSteps);
    if (chosen !== undefined) {
      issues.push(chosen);
      stage("step-selected", `Selected main step '${mainStep}' and ignored panel/other steps.`, 61);
    }
  }
  let detectedUnit: OdbDetectedUnit = "UNKNOWN";
  for (const candidate of candidates) {
    const word = effectiveUnitWord(textOf(candidate), jobUnit);
    if (word === "INCH" || word === "MM") {
      detectedUnit = word;
      break;
    }
  }
  if (candidates.length === 0) raise("PLACEMENT_FILES_MISSING");
  stage(
    "placement-found",
    mainStep !== undefined
      ? `Found ${formatCount(candidates.length)} placement candidates in step ${mainStep}.`
      : `Found ${formatCount(candidates.length)} placement candidates.`,
    62,
  );

  const stepEntries =
    mainStep === undefined ? readable : readable.filter((e) => (stepOfPath(e.path) ?? "").trim() === mainStep);

  let outline: BoardOutlinePoint[][] = [];
  let outlineText = "";
  let outlinePoints = 0;
  for (const entry of stepEntries) {
    if (!PROFILE.test(entry.path)) continue;
    const text = textOf(entry);
    const loops = parseOdbContours(text);
    const n = pointCount(loops);
    if (n > outlinePoints) {
      outline = loops;
      outlineText = text;
      outlinePoints = n;
    }
  }
  // Every file has its own unit: the profile is scaled by its own. The loops
  // are this reading's own: in millimetres already, they need no copy.
  if (outline.length > 0) {
    const factor = lengthFactor(effectiveUnitWord(outlineText, jobUnit));
    outline = guard.loops(factor === 1 ? outline : scaleLoops(outline, factor));
  }
  if (outline.length === 0) raise("BOARD_OUTLINE_MISSING");

  let extractedThickness: number | null = null;
  for (const entry of readable) {
    if (!THICKNESS_SOURCE.test(entry.path)) continue;
    const found = readBoardThickness(textOf(entry), jobUnit);
    if (found !== undefined) {
      extractedThickness = found;
      break;
    }
  }
  const thickness = extractedThickness ?? stackup?.totalThickness ?? 0;
  if (thickness === 0 && stackup !== null) raise("THICKNESS_MISSING");

  const packageMaps = new Map<string, OdbPackageMap>();
  for (const entry of stepEntries) {
    if (!EDA_DATA.test(entry.path)) continue;
    const text = textOf(entry);
    packageMaps.set(
      stepOfPath(entry.path) ?? "",
      buildPackageMap(text, lengthFactor(effectiveUnitWord(text, jobUnit))),
    );
  }
  stage("pkg-map", `Built package maps for ${formatCount(packageMaps.size)} steps.`, 68);

  const table = new Map<string, OdbComponentRecord>();
  const matched: string[] = [];
  for (const candidate of candidates) {
    const records = readComponentRecords(textOf(candidate), placementSideHint(candidate.path), rotation.mode, {
      jobUnit,
    });
    attachPackageData(records, packageMaps.get(stepOfPath(candidate.path) ?? ""));
    if (records.length === 0) continue;
    matched.push(candidate.path);
    mergeFileRecords(table, records);
  }
  stage(
    "parsed-components",
    `Parsed ${formatCount(matched.length)} placement files and ${formatCount(table.size)} components.`,
    78,
  );
  if (candidates.length > 0 && matched.length === 0) raise("PLACEMENT_PARSE_EMPTY");

  const components = guard.components(buildPreviewComponents(table.values()));
  stage("components-built", `Built ${formatCount(components.length)} preview components.`, 84);
  if (guard.refused > 0)
    issues.push({ level: "warning", code: NUMBER_OUT_OF_RANGE, message: outOfRangeMessage(guard.refused) });
  if (components.length === 0) raise("COMPONENTS_EMPTY");

  return {
    components,
    boardOutline: outline,
    pcbStats: boardStatsFromLoops(outline, thickness),
    stackup,
    count: components.length,
    debug: {
      totalEntries: entries.length,
      placementCandidateCount: candidates.length,
      matchedPlacementPaths: matched.slice(0, 20),
      extractedThickness,
      detectedUnit,
      ...(mainStep !== undefined ? { sourceStep: mainStep } : {}),
      rotationMode: rotation.mode,
      rotationDecision: rotation.decision,
      ...(sourceApp !== undefined ? { sourceApp } : {}),
      diagnostics: summarizeOdbDiagnostics(issues),
    },
  };
}
