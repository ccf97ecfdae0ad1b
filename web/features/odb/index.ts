export * from "./archive";
export * from "./contours";
export * from "./components";
export * from "./stackup";
export * from "./units";
export * from "./domain/diagnostics";
export * from "./browser/preview";
export type { OdbPreviewWorkerMessage, OdbPreviewWorkerReply } from "./previewWorker";
