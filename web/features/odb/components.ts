// Placed components of an ODB++ job, one idea a file: the shapes
// (componentTypes), name scores (nameScores), rotation (rotation), footprint
// sizes from names (footprintNames), the package map (packageMap), the record
// forms of the placement files (componentRecords) and the preview components
// (previewComponents). Importers keep this one name.

export * from "./componentTypes";
export { packageNameScore, partNumberScore } from "./nameScores";
export * from "./rotation";
export * from "./footprintNames";
export * from "./packageMap";
export * from "./componentRecords";
export * from "./previewComponents";
