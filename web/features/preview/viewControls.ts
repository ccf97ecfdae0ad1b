// The views' controls, written once: the 3D view's help box and the user
// guide both list these, so the two never name different keys.

export type ControlRow = readonly [action: string, input: string];

export const VIEW_2D_CONTROLS: readonly ControlRow[] = [
  ["Box Select", "Left Click + Drag"],
  ["Zoom", "Mouse Wheel"],
  ["Select Component", "Left Click"],
  ["Zoom to Selection", "V"],
  ["Fit to Screen", "F"],
  ["Clear Selection", "Esc"],
];

export const VIEW_3D_CONTROLS: readonly ControlRow[] = [
  ["Rotate", "Left Click + Drag"],
  ["Pan", "Right Click + Drag"],
  ["Zoom", "Mouse Wheel"],
  ["Select Component", "Left Click"],
  ["Zoom to Selection", "V"],
  ["Zoom to Selection from the Other Side", "Shift + V"],
  ["Default View", "F"],
  ["Switch View (X/Y/Z)", "X, Y, Z"],
  ["Switch View Reverse", "Shift + X/Y/Z"],
  ["Clear Selection", "Esc"],
];
