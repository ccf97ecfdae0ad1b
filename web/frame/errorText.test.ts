import { describe, expect, it } from "vitest";
import { errorSentence, fileErrorText, nameTakenText } from "./errorText";

describe("error texts", () => {
  it.each<[string, unknown, string]>([
    ["the system's wording said plainly", "No such file or directory (os error 2)", "No such file"],
    ["other system texts keep their words", "Permission denied (os error 13)", "Permission denied"],
    [
      "a reader's jargon said plainly",
      "invalid args `text` for command `fs_write_text_file`: stream did not contain valid UTF-8",
      "invalid args `text` for command `fs_write_text_file`: not UTF-8 text",
    ],
    ["a number that is no error number stays", "row 2 (of 5)", "row 2 (of 5)"],
    ["an Error gives its message", new Error("disk full"), "disk full"],
    ["a doubled prefix is shown once", new Error("Error: Error: database is locked"), "database is locked"],
    ["a text with the prefix loses it", "Error: bad row", "bad row"],
    ["a bare prefix stays readable", "Error:", "Error:"],
    ["the word inside a sentence stays", "Parse Error: line 3", "Parse Error: line 3"],
  ])("%s", (_name, error, want) => {
    expect(errorSentence(error)).toBe(want);
  });

  it.each<[string, string, unknown, string]>([
    ["names the file", "/boards/a.emn", "No such file or directory (os error 2)", "/boards/a.emn: No such file"],
    ["does not name it twice", "/boards/a.emn", "cannot open /boards/a.emn", "cannot open /boards/a.emn"],
    ["an Error's message", "parts.xlsx", new Error("Error: Unsupported file"), "parts.xlsx: Unsupported file"],
  ])("%s", (_name, file, error, want) => {
    expect(fileErrorText(file, error)).toBe(want);
  });

  it.each<[string, unknown, string]>([
    ["a taken name", new Error("UNIQUE constraint failed: materials.name"), "A material named Copper already exists"],
    [
      "wrapped by the host",
      "Error: UNIQUE constraint failed: materials.name",
      "A material named Copper already exists",
    ],
    ["another table's name", "UNIQUE constraint failed: parts.name", "UNIQUE constraint failed: parts.name"],
    ["another failure", "database is locked", "database is locked"],
  ])("%s", (_name, error, want) => {
    expect(nameTakenText(error, "material", "materials", "Copper")).toBe(want);
  });
});
