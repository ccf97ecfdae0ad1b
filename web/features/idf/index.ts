export * from "./diagnostics";
export * from "./emn";
export * from "./emp";
