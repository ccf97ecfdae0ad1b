// Types of the hostile project makers, for the page tests that import them.

export interface ProjectCase {
  name: string;
  make(): string;
  /** The start of the error its open gives. */
  error: string;
}

export function smallProject(): { schema: string; version: number; savedAt: string; project: Record<string, any> };
export function deepProjectText(depth?: number): string;
export function outlineProjectText(points?: number): string;
export function manyComponentsText(count: number): string;
export function powerProjectText(watts?: number): string;
export function projectCases(options?: { points?: number }): ProjectCase[];
