export * from "./viewMath";
export * from "./picking";
export * from "./power";
export * from "./snapshot";
export { PcbPreview2D, type PcbPreview2DProps } from "./PcbPreview2D";
export { ViewModeToolbar, type ViewModeToolbarProps } from "./ViewModeToolbar";
export { ColorModeMenu, COLOR_MODES } from "./ColorModeMenu";
export { PowerLegend } from "./PowerLegend";
