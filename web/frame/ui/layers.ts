// The stacking of everything that floats over the page, lowest first. A popup
// (a select's list, a menu, a tooltip, a context menu) opens from whatever is
// under it, a dialog too, so it stands above every dialog layer.

/** A dialog and its overlay. */
export const DIALOG_LAYER = "z-50";

/** The notification list's own z-index (the toast library's). */
export const NOTIFICATIONS_Z_INDEX = 999999999;

/**
 * For a dialog that must stand above the notifications: where no corner is
 * free of the dialog's controls at the window's smallest size, the dialog
 * covers the notifications instead.
 */
export const ABOVE_NOTIFICATIONS = "z-[1000000000]";

/** Select lists, menus, tooltips and context menus: above any dialog they open from. */
export const POPUP_LAYER = "z-[1000000001]";

/** The z-index a layer class sets, for the checks that compare them. */
export function zIndexOf(className: string): number | null {
  const m = /(?:^|\s)z-(?:\[(\d+)\]|(\d+))(?=\s|$)/.exec(className);
  return m ? Number(m[1] ?? m[2]) : null;
}
