// Escape closes only the topmost thing: an open menu, dialog, list or popup
// takes it, and what lies beneath (a view clearing its selection) acts only
// when nothing above claimed it.

/** The open layers that take Escape before the page does. */
const OPEN_LAYERS = [
  '[role="dialog"][data-state="open"]',
  '[role="alertdialog"][data-state="open"]',
  '[role="menu"]:not([data-state="closed"])',
  '[role="listbox"][data-state="open"]',
].join(", ");

/** True when an open dialog, menu or list stands above the page. */
export function layerOpen(doc: Document = document): boolean {
  return doc.querySelector(OPEN_LAYERS) !== null;
}

/**
 * True when this Escape press belongs to something above the page: a layer
 * already handled it (and said so with preventDefault, as the kit's layers
 * do), or one is open and will close on it.
 */
export function escapeClaimed(event: KeyboardEvent, doc: Document = document): boolean {
  return event.defaultPrevented || layerOpen(doc);
}

/** A modal dialog is open: the page under it, the menu bar too, takes no keys. */
export function modalOpen(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]') !== null;
}
