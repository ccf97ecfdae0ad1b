// Text, number and name rules shared by the export writers.

import { getEntry } from "@/features/board/model";
import type { PcbInstance, PcbPart, PcbProject } from "@/features/board/model";

/** The name without its last extension: a dot and at least one character after it, removed once. */
export function withoutExtension(name: string): string {
  return name.replace(/\.[^.]+$/, "");
}

// U+0000 to U+001F cannot stand in XML 1.0 text, and a line break inside an
// IDF name would split its record.
const CONTROL_CHARACTERS = /[\u0000-\u001f]/g;
const HAS_CONTROL = /[\u0000-\u001f]/;

/** IDF name text: trimmed, the fallback when empty, double quotes and control characters as "_". */
const IDF_REPLACED = /["\u0000-\u001f]/;
const IDF_REPLACED_ALL = /["\u0000-\u001f]/g;

export function idfText(value: unknown, fallback: string): string {
  const text = value === undefined || value === null ? "" : String(value).trim();
  if (text === "") return fallback;
  return IDF_REPLACED.test(text) ? text.replace(IDF_REPLACED_ALL, "_") : text;
}

/** Fixed point with six decimals; anything that is not a finite number counts 0. */
export function formatIdfNumber(value: unknown): string {
  const n = typeof value === "number" ? value : Number(value);
  return (Number.isFinite(n) ? n : 0).toFixed(6);
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local date and time as YYYY/MM/DD.HH:MM:SS. */
export function formatIdfDate(date: Date = new Date()): string {
  return (
    `${date.getFullYear()}/${two(date.getMonth() + 1)}/${two(date.getDate())}.` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

/** Fixed point with twelve decimals; "0.000000000000" for anything that is not a finite number. */
export function formatEcxmlNumber(value: number): string {
  return Number.isFinite(value) ? value.toFixed(12) : "0.000000000000";
}

const XML_SPECIAL = /[&<>"']/;

export function escapeXml(text: string): string {
  if (!XML_SPECIAL.test(text)) return text;
  return text
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

/** A block name for an ECXML file: control characters dropped, markup escaped. */
export function ecxmlName(text: string): string {
  return escapeXml(HAS_CONTROL.test(text) ? text.replace(CONTROL_CHARACTERS, "") : text);
}

// ---------------------------------------------------------------------------
// File-name stems

/** Stem of the cleaned IDF package and its members. */
export function idfStem(importedFileName: string | null | undefined): string {
  return idfText(withoutExtension(importedFileName ?? ""), "corvadel_project");
}

/** Board name in the cleaned board file's header. */
export function idfBoardName(importedFileName: string | null | undefined): string {
  return idfText(withoutExtension(importedFileName ?? ""), "Corvadel_Project");
}

/** Stem of the three ECXML files: not trimmed, so an empty name gives an empty stem. */
export function ecxmlStem(importedFileName: string | null | undefined): string {
  return withoutExtension(importedFileName ?? "project");
}

export type SideFilter = "top" | "bottom" | "both";

/** "top" or "bottom" for those filters, "both" for any other. */
export function sideFileTag(side: unknown): SideFilter {
  return side === "top" || side === "bottom" ? side : "both";
}

export function cleanedEcxmlFileName(importedFileName: string | null | undefined): string {
  return `${ecxmlStem(importedFileName)}_cleaned.ecxml`;
}

export function thermalViaFileName(importedFileName: string | null | undefined, side: unknown): string {
  return `${ecxmlStem(importedFileName)}_thermal_via_${sideFileTag(side)}.ecxml`;
}

export function thermalPadFileName(importedFileName: string | null | undefined, side: unknown): string {
  return `${ecxmlStem(importedFileName)}_thermal_pad_${sideFileTag(side)}.ecxml`;
}

export function powerListFileName(sourceFileName: string | null | undefined): string {
  const stem = withoutExtension(String(sourceFileName ?? "").trim());
  return `${stem === "" ? "active_components" : stem}_floefd.xlsx`;
}

// ---------------------------------------------------------------------------
// Components

export interface ActiveComponent {
  instance: PcbInstance;
  part: PcbPart | undefined;
}

/** Every instance whose `active` is not false, in instance order, with its part when there is one. */
export function activeComponents(project: PcbProject): ActiveComponent[] {
  const out: ActiveComponent[] = [];
  const keys = Object.keys(project.instances);
  appendActiveComponents(project, keys, 0, keys.length, out);
  return out;
}

/**
 * Appends the active components among the instances `keys[from]` up to
 * `keys[to]` (of `Object.keys(project.instances)`) to `out`, so that a large
 * board's list can be made a slice at a time.
 */
export function appendActiveComponents(
  project: PcbProject,
  keys: readonly string[],
  from: number,
  to: number,
  out: ActiveComponent[],
): void {
  const instances = project.instances;
  // Object.keys and an index: Object.values is several times slower on the
  // large dictionary-like maps of a real board.
  for (let k = from; k < Math.min(to, keys.length); k++) {
    const instance = instances[keys[k]];
    if (instance.active === false) continue;
    out.push({ instance, part: getEntry(project.parts, instance.partId) });
  }
}

/** Whether an active component lies on the side ("top", "bottom" or "both"): stops at the first. */
export function hasActiveComponentOn(project: PcbProject, side: SideFilter): boolean {
  const instances = project.instances;
  for (const key in instances) {
    const instance = instances[key];
    if (instance.active === false) continue;
    if (side === "both" || isBottom(instance) === (side === "bottom")) return true;
  }
  return false;
}

/** Side as the writers read it: trimmed, upper-cased, absent counting as "TOP". */
export function isBottom(instance: PcbInstance): boolean {
  const side: unknown = instance.side;
  // The two spellings an import writes, without a new text per call.
  if (side === "BOTTOM") return true;
  if (side === "TOP") return false;
  return typeof side === "string" && side.trim().toUpperCase() === "BOTTOM";
}

export function filterBySide(components: ActiveComponent[], side: unknown): ActiveComponent[] {
  if (side === "top") return components.filter((c) => !isBottom(c.instance));
  if (side === "bottom") return components.filter((c) => isBottom(c.instance));
  return components;
}

/** A number when the value is one (or text that reads as one) and finite; else undefined. */
export function finiteNumber(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  if (typeof value === "string" && value.trim() !== "") {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

/** The leading decimal number of a typed text, or NaN. */
export function leadingNumber(text: string): number {
  const match = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)/.exec(text);
  return match === null ? Number.NaN : Number(match[0]);
}
