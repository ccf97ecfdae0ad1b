export * from "./format";
export * from "./files";
export * from "./notify";
export * from "./stepExport";
export * from "./StepExportDialog";
export * from "./useProjectLifecycle";
export * from "./useBoardProject";
