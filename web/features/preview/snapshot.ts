// Board image snapshots: the canvas as drawn, on white, saved or copied as PNG.

import { isDesktopHost, pickPngSavePath, writeBinaryFile } from "@/frame/commands";

export const DEFAULT_IMAGE_NAME = "pcb-preview.png";
export const LAST_SAVE_DIR_KEY = "corvadel.preview.lastSaveDir";

/** A copy of the canvas on an opaque white ground, or null without a drawing context. */
export function makeSnapshot(canvas: HTMLCanvasElement | null): HTMLCanvasElement | null {
  if (canvas === null) return null;
  const copy = canvas.ownerDocument.createElement("canvas");
  copy.width = canvas.width;
  copy.height = canvas.height;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = copy.getContext("2d");
  } catch {
    ctx = null;
  }
  if (ctx === null) return null;
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(0, 0, copy.width, copy.height);
  ctx.drawImage(canvas, 0, 0);
  return copy;
}

export function encodePng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob !== null && blob.size > 0 ? blob : null), "image/png");
    } catch {
      resolve(null);
    }
  });
}

/**
 * The folder to remember for a saved file: the path without trailing
 * separators, up to its last separator; null for a file at the root or a
 * bare name.
 */
export function folderOfSavedPath(path: string): string | null {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  if (cut <= 0) return null;
  return trimmed.slice(0, cut);
}

export function downloadPng(blob: Blob, doc: Document = document): void {
  const url = URL.createObjectURL(blob);
  const link = doc.createElement("a");
  link.href = url;
  link.download = DEFAULT_IMAGE_NAME;
  doc.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

export interface SnapshotHooks {
  /** The view's canvas, brought up to date first. */
  canvas: () => HTMLCanvasElement | null;
  closeMenu: () => void;
}

/** "Save image as": the host's save dialog, else (or after a failure) a download. */
export async function saveImageAs(hooks: SnapshotHooks): Promise<void> {
  const snapshot = makeSnapshot(hooks.canvas());
  if (snapshot === null) return;
  const png = await encodePng(snapshot);
  if (png === null) {
    hooks.closeMenu();
    return;
  }
  if (isDesktopHost()) {
    try {
      const lastDir = window.localStorage.getItem(LAST_SAVE_DIR_KEY);
      const chosen = await pickPngSavePath(DEFAULT_IMAGE_NAME, lastDir);
      if (chosen === null) {
        hooks.closeMenu();
        return;
      }
      const bytes = Array.from(new Uint8Array(await png.arrayBuffer()));
      await writeBinaryFile(chosen, bytes);
      const folder = folderOfSavedPath(chosen);
      if (folder !== null) window.localStorage.setItem(LAST_SAVE_DIR_KEY, folder);
      hooks.closeMenu();
      return;
    } catch (err) {
      console.error("Failed to save image via dialog:", err);
    }
  }
  downloadPng(png);
  hooks.closeMenu();
}

/**
 * "Copy image". The clipboard item is made at once, inside the click, with a
 * promise of the PNG: WebKit refuses a clipboard write that starts after the
 * click handler has awaited anything.
 */
export function copyImage(hooks: SnapshotHooks): void {
  const snapshot = makeSnapshot(hooks.canvas());
  if (snapshot === null) return;
  const png = encodePng(snapshot).then((blob) => {
    if (blob === null) throw new Error("the canvas gave no PNG");
    return blob;
  });
  let written: Promise<void>;
  try {
    written = navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
  } catch (err) {
    written = Promise.reject(err);
  }
  png.catch(() => undefined);
  written
    .catch((err: unknown) => {
      console.error("Failed to copy image:", err);
    })
    .finally(() => hooks.closeMenu());
}
