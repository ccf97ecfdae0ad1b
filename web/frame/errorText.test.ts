import { describe, expect, it } from "vitest";
import { errorSentence, fileErrorText } from "./errorText";

describe("error texts", () => {
  it.each<[string, unknown, string]>([
    [
      "a host's text passes as it is",
      "No such file or directory (os error 2)",
      "No such file or directory (os error 2)",
    ],
    ["an Error gives its message", new Error("disk full"), "disk full"],
    ["a doubled prefix is shown once", new Error("Error: Error: database is locked"), "database is locked"],
    ["a text with the prefix loses it", "Error: bad row", "bad row"],
    ["a bare prefix stays readable", "Error:", "Error:"],
    ["the word inside a sentence stays", "Parse Error: line 3", "Parse Error: line 3"],
  ])("%s", (_name, error, want) => {
    expect(errorSentence(error)).toBe(want);
  });

  it.each<[string, string, unknown, string]>([
    [
      "names the file",
      "/boards/a.emn",
      "No such file or directory (os error 2)",
      "/boards/a.emn: No such file or directory (os error 2)",
    ],
    ["does not name it twice", "/boards/a.emn", "cannot open /boards/a.emn", "cannot open /boards/a.emn"],
    ["an Error's message", "parts.xlsx", new Error("Error: Unsupported file"), "parts.xlsx: Unsupported file"],
  ])("%s", (_name, file, error, want) => {
    expect(fileErrorText(file, error)).toBe(want);
  });
});
