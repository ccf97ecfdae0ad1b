import { describe, expect, it } from "vitest";
import { NamePool, matchQuotedChain, readInteger, readNumber, splitFields, splitLines } from "./text";

describe("number reading", () => {
  it.each([
    ["1.6", 1.6],
    ["1.6mm", 1.6],
    ["-12", -12],
    ["+3.5", 3.5],
    ["1e3", 1000],
    ["2.5E-1x", 0.25],
    ["1e", 1],
    ["7.", 7],
    [".5", 0.5],
    ["-.25", -0.25],
    ["0900.0", 900],
    ["abc", Number.NaN],
    ["", Number.NaN],
    ["-", Number.NaN],
    [".", Number.NaN],
    ["Infinity", Number.NaN],
    ["1e999", Number.NaN],
    ["0x10", 0],
  ])("reads %j as %s", (field, expected) => {
    expect(readNumber(field)).toBe(expected);
  });

  it("converts plain decimals exactly as the full conversion does", () => {
    let state = 12345;
    const next = (k: number) => {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      return state % k;
    };
    const digits = (count: number) => Array.from({ length: count }, () => String(next(10))).join("");
    const wrong: string[] = [];
    for (let k = 0; k < 20_000; k++) {
      const sign = ["", "-", "+"][next(3)];
      const whole = digits(next(12));
      const fraction = next(2) === 0 ? "" : "." + digits(next(12));
      const exponent = next(5) === 0 ? `e${["", "-", "+"][next(3)]}${digits(1 + next(3))}` : "";
      const text = sign + whole + fraction + exponent;
      const expected = /\d/.test(whole + fraction) ? Number(text) : Number.NaN;
      const want = Number.isFinite(expected) ? expected : Number.NaN;
      if (!Object.is(readNumber(text), want)) wrong.push(text);
    }
    expect(wrong.slice(0, 5)).toEqual([]);
    expect(Object.is(readNumber("-0.000"), -0)).toBe(true);
  });

  it.each([
    ["2.5", 2],
    ["+7", 7],
    ["-1", -1],
    ["12abc", 12],
    ["x1", Number.NaN],
    ["", Number.NaN],
    ["-", Number.NaN],
    ["-0", -0],
    ["000123", 123],
    ["123456789012345", 123456789012345],
    ["9007199254740991", 9007199254740991],
    ["9007199254740992", Number.NaN],
    ["00000000000000000042", 42],
    ["+-3", Number.NaN],
  ])("reads integer %j as %s", (field, expected) => {
    expect(readInteger(field)).toBe(expected);
  });
});

describe("lines and fields", () => {
  it("treats CR LF and LF alike and keeps a last empty line after a final break", () => {
    expect(splitLines("a\r\nb\nc\r\n")).toEqual(["a", "b", "c", ""]);
    expect(splitLines("a\rb")).toEqual(["a\rb"]);
  });

  it("gives one empty field for a blank line", () => {
    expect(splitFields("")).toEqual([""]);
    expect(splitFields("0  1.0\t2.0")).toEqual(["0", "1.0", "2.0"]);
  });
});

describe("matchQuotedChain", () => {
  // The matcher must find exactly what the backtracking pattern would.
  const patterns: Record<number, RegExp> = {
    2: /"(.*?)"\s+"(.*?)"/,
    3: /"(.*?)"\s+"(.*?)"\s+"(.*?)"/,
  };

  it("agrees with the regular expression on every short line over a small alphabet", () => {
    const alphabet = ['"', " ", "a", "\r"];
    const lines: string[] = [""];
    for (let length = 1; length <= 8; length++) {
      const count = alphabet.length ** length;
      for (let k = 0; k < count; k++) {
        let line = "";
        let rest = k;
        for (let i = 0; i < length; i++) {
          line += alphabet[rest % alphabet.length];
          rest = Math.floor(rest / alphabet.length);
        }
        lines.push(line);
      }
    }
    const mismatches: string[] = [];
    for (const count of [2, 3]) {
      for (const line of lines) {
        const expected = patterns[count].exec(line);
        const want = JSON.stringify(expected === null ? null : expected.slice(1));
        const got = JSON.stringify(matchQuotedChain(line, count)?.texts ?? null);
        if (want !== got) mismatches.push(`${JSON.stringify(line)}: ${got} instead of ${want}`);
      }
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
  });

  it("takes each text as short as possible, starting anywhere", () => {
    expect(matchQuotedChain('x "a" "b c" "d" "e"', 3)?.texts).toEqual(["a", "b c", "d"]);
    expect(matchQuotedChain('"a"b" "c" "d"', 3)?.texts).toEqual(['a"b', "c", "d"]);
    expect(matchQuotedChain('"" "" ""', 3)?.texts).toEqual(["", "", ""]);
  });

  it("stays fast on a megabyte of quotes and blanks", () => {
    const hostile = '" '.repeat(500_000);
    expect(matchQuotedChain(hostile, 3)?.texts).toEqual([" ", " ", " "]);
    expect(matchQuotedChain('"'.repeat(1_000_000), 3)).toBeNull();
  });
});

describe("NamePool", () => {
  it("gives each range its own characters, when names share a slot or come back after one was taken", () => {
    // More names than slots, so that many share one; then all again.
    const names = Array.from({ length: 40_000 }, (_, k) => (k % 3 === 0 ? `U${k}` : `PKG_${k % 97}_${k}`));
    names.push("", "BOARD", "BOARD ", "x".repeat(41), "é\u00a0ü");
    const text = names.join("\n");
    const pool = new NamePool(text);
    for (let round = 0; round < 2; round++) {
      let start = 0;
      const read = names.map((name) => {
        const got = pool.name(start, start + name.length);
        start += name.length + 1;
        return got;
      });
      expect(read).toEqual(names);
    }
  });
});
