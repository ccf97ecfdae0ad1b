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

  // The template copies ASCII itself and hands the rest of a value to the
  // encoder; both must give what the encoder gives for the whole text.
  const PIECES = ["<a>", "</a><b>", "</b>\n"].map((p) => new TextEncoder().encode(p));
  it.each([
    ["ASCII values", ["1.5", "-0.000000100000"], 1024],
    ["empty values", ["", ""], 1024],
    ["a wide character first", ["Äx", "y"], 1024],
    ["a wide character last", ["xÄ", "y"], 1024],
    ["an emoji between ASCII", ["a😀b", "c"], 1024],
    ["a lone surrogate", ["a\ud800b", "\udc00"], 1024],
    ["tabs and line breaks", ["\t", "\r\n"], 1024],
    ["values larger than the first size", ["日本語".repeat(400), "x".repeat(3000)], 1],
    // "head " and the first template take the 1024 bytes exactly, counted as ASCII.
    ["a wide character when the room was exact", ["xé", "y".repeat(1002)], 1024],
  ])("a template with %s reads back as its text", (_name, values, size) => {
    const out = new FileBytes(size);
    out.text("head ");
    for (let i = 0; i < 3; i++) out.template(PIECES, values);
    const text = ["head ", ...Array.from({ length: 3 }, () => `<a>${values[0]}</a><b>${values[1]}</b>\n`)].join("");
    expect(out.done()).toEqual(new TextEncoder().encode(text));
  });

  it.each([
    ["a head that fits", "<head>", 16, "<head>body"],
    ["a head that fills the room", "x".repeat(16), 16, `${"x".repeat(16)}body`],
    ["a head larger than the room", "x".repeat(17), 16, "body"],
    ["no room", "h", 0, "body"],
  ])("prepends %s only when it fits", (_name, head, room, expected) => {
    const out = new FileBytes(1, room);
    out.text("body");
    expect(out.prepend(new TextEncoder().encode(head))).toBe(head.length <= room);
    expect(new TextDecoder().decode(out.done())).toBe(expected);
  });

  it("keeps the room for the head when the body grows past its first size", () => {
    const out = new FileBytes(1, 8);
    const body = "é".repeat(5000);
    out.text(body);
    expect(out.prepend(new TextEncoder().encode("<head>"))).toBe(true);
    expect(new TextDecoder().decode(out.done())).toBe(`<head>${body}`);
  });
});
