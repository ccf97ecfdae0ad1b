import { describe, expect, it } from "vitest";
import { dbFolderError } from "./dbFolder";

describe("the database folder field", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    ["/data/library", null],
    ["/data/library/corvadel.db", null],
    ["~", null],
    ["~/tilde-lib", null],
    ["relative/dir", "Choose an absolute folder path"],
    ["./here", "Choose an absolute folder path"],
    ["lib.db", "Choose an absolute folder path"],
    ["~user/lib", "Choose an absolute folder path"],
    ["~tilde", "Choose an absolute folder path"],
    [" /leading-blank", "Choose an absolute folder path"],
    ["C:/Users/me/.corvadel", "Choose an absolute folder path"],
  ])("%j", (text, error) => {
    expect(dbFolderError(text)).toBe(error);
  });
});
