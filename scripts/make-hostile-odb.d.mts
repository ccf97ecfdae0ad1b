// Types of the hostile archive makers, for the page tests that import them.

export const SAMPLE_ARCHIVE: string;
export const ESCAPING_PATHS: readonly string[];

export interface RefusedArchive {
  name: string;
  bytes: Uint8Array<ArrayBuffer>;
  message: string | RegExp;
}

export function crc32(data: Uint8Array, crc?: number): number;
export function tarOf(members: readonly (readonly [string, string | Uint8Array, number?])[]): Uint8Array<ArrayBuffer>;
export function storedZipOf(members: readonly (readonly [string, string | Uint8Array])[]): Uint8Array<ArrayBuffer>;
export function smallJob(): [string, string][];
export function tgzBomb(expanded?: number, statedLength?: number): Uint8Array<ArrayBuffer>;
export function zipBomb(expanded?: number, statedLength?: number): Uint8Array<ArrayBuffer>;
export function refusedArchives(options?: { bombs?: boolean; lyingBombSize?: number }): RefusedArchive[];
export function twoMemberArchive(): Uint8Array<ArrayBuffer>;
export function hugeNumberArchive(): Uint8Array<ArrayBuffer>;
export function repeatedAttributeArchive(layers?: number): Uint8Array<ArrayBuffer>;
export function openLayerArchive(lines?: number): Uint8Array<ArrayBuffer>;
export function escapingPathArchive(): Uint8Array<ArrayBuffer>;
