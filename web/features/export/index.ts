export * from "./text";
export * from "./ecxml";
export * from "./idfPackage";
export * from "./cleanedEcxml";
export * from "./thermalEcxml";
export * from "./powerList";
export * from "./download";
export * from "./actions";
