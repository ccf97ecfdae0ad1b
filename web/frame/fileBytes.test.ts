import { describe, expect, it } from "vitest";
import { FileBytes } from "./fileBytes";

describe("FileBytes", () => {
  it.each([
    ["ASCII only", ["<a>", "1.5", "</a>\n"], 1024],
    ["nothing", [], 1024],
    ["empty pieces", ["", "x", ""], 1024],
    ["a wide character first", ["Ä"], 1024],
    ["wide characters after ASCII, then ASCII again", ["<name>CMP_R", "ä€😀", "</name>", "tail"], 1024],
    ["a wide piece larger than the room left", ["a", "日本語の部品名".repeat(50), "b"], 1024],
    ["growing past its first size many times over", Array.from({ length: 500 }, (_, i) => `piece ${i} é\n`), 1],
  ])("%s reads back as the pieces joined", (_name, pieces, size) => {
    const out = new FileBytes(size);
    for (const piece of pieces) out.text(piece);
    expect(out.done()).toEqual(new TextEncoder().encode(pieces.join("")));
  });

  it("keeps bytes given as bytes between texts", () => {
    const out = new FileBytes(1);
    out.text("a");
    out.bytes(new Uint8Array(3000).fill(66));
    out.text("ü");
    expect(new TextDecoder().decode(out.done())).toBe(`a${"B".repeat(3000)}ü`);
  });
});
