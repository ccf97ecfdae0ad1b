import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { gunzipSync, gzipSync, zipSync } from "fflate";
import { afterAll, describe, expect, it } from "vitest";
import {
  encodeText,
  entryText,
  readArchive,
  splitLines,
  tokenizeLine,
  writeArchive,
  type ArchiveEntry,
  LineCursor,
} from "./archive";

const fileOf = (bytes: Uint8Array, name: string) => new File([bytes as Uint8Array<ArrayBuffer>], name);

/** A ustar header block with the given fields; everything else zero. */
function header(fields: {
  name: string;
  prefix?: string;
  size: number;
  type?: string;
  mode?: string;
  mtime?: string;
}): Uint8Array {
  const block = new Uint8Array(512);
  const put = (offset: number, text: string) => block.set(new TextEncoder().encode(text), offset);
  put(0, fields.name);
  put(100, fields.mode ?? "0000644\0");
  put(124, fields.size.toString(8).padStart(11, "0") + "\0");
  put(136, fields.mtime ?? "14000000000\0");
  put(156, fields.type ?? "0");
  put(257, "ustar\0");
  put(263, "00");
  if (fields.prefix !== undefined) put(345, fields.prefix);
  return block;
}

function tarOf(...members: { header: Uint8Array; data?: Uint8Array }[]): Uint8Array {
  const parts: Uint8Array[] = [];
  for (const m of members) {
    parts.push(m.header);
    if (m.data !== undefined) {
      const padded = new Uint8Array(Math.ceil(m.data.length / 512) * 512);
      padded.set(m.data);
      parts.push(padded);
    }
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const text = (s: string) => new TextEncoder().encode(s);

describe("archive kind by name", () => {
  it.each(["BOARD.ZIP", "job.TGZ", "job.Tar.Gz"])("accepts %s", async (name) => {
    const bytes = name.toLowerCase().endsWith(".zip") ? zipSync({}) : gzipSync(new Uint8Array(1024));
    await expect(readArchive(fileOf(bytes, name))).resolves.toEqual([]);
  });
  it.each(["job.tar", "job.7z", "job.gz"])("refuses %s", async (name) => {
    await expect(readArchive(fileOf(new Uint8Array(10), name))).rejects.toThrow(`Unsupported archive format: ${name}`);
  });
});

describe("ZIP", () => {
  it("normalises member paths and drops folders, in archive order", async () => {
    const zip = zipSync({
      "odb\\steps\\pcb\\eda\\data": text("a"),
      "./matrix/matrix": text("b"),
      "odb/": new Uint8Array(0),
      "c.txt": text("c"),
    });
    const entries = await readArchive(fileOf(zip, "x.zip"));
    expect(entries.map((e) => e.path)).toEqual(["odb/steps/pcb/eda/data", "matrix/matrix", "c.txt"]);
    expect(entryText(entries[2])).toBe("c");
  });
  it("reports its stages", async () => {
    const stages: [string, string, number][] = [];
    await readArchive(fileOf(zipSync({ a: text("x") }), "x.zip"), { onStage: (...s) => stages.push(s) });
    expect(stages.map((s) => s[0])).toEqual(["read-bytes", "bytes-loaded", "zip-start", "zip-done"]);
    expect(stages[3]).toEqual(["zip-done", "ZIP entries loaded (1).", 55]);
  });
});

describe("ustar reader", () => {
  it("joins prefix and name, defaults mode and time, and reads without trailing zero blocks", async () => {
    const before = Math.floor(Date.now() / 1000);
    const tar = tarOf(
      {
        header: header({ name: "eda/data", prefix: "job/steps/pcb", size: 3, mode: "0\0", mtime: "0\0" }),
        data: text("abc"),
      },
      { header: header({ name: "dir/", size: 0, type: "5" }) },
      { header: header({ name: "./misc/info", size: 2 }), data: text("hi") },
    );
    const entries = await readArchive(fileOf(gzipSync(tar), "job.tgz"));
    expect(entries.map((e) => e.path)).toEqual(["job/steps/pcb/eda/data", "misc/info"]);
    expect(entries[0].mode).toBe(0o644);
    expect(entries[0].mtime).toBeGreaterThanOrEqual(before);
    expect(entries[1].mtime).toBe(0o14000000000);
  });
  it("takes GNU long names and pax paths for the member after them", async () => {
    const long = "job/" + "d".repeat(120) + "/features";
    const pax = "job/" + "p".repeat(150) + "/components";
    const paxRecord = `${(` path=${pax}\n`.length + 3).toString()} path=${pax}\n`;
    const tar = tarOf(
      { header: header({ name: "././@LongLink", size: long.length + 1, type: "L" }), data: text(long + "\0") },
      { header: header({ name: long.slice(0, 99), size: 1 }), data: text("1") },
      { header: header({ name: "PaxHeader", size: paxRecord.length, type: "x" }), data: text(paxRecord) },
      { header: header({ name: pax.slice(0, 99), size: 1 }), data: text("2") },
      { header: header({ name: "short", size: 1 }), data: text("3") },
    );
    const entries = await readArchive(fileOf(gzipSync(tar), "job.tgz"));
    expect(entries.map((e) => e.path)).toEqual([long, pax, "short"]);
  });
  it("stops at a size field that holds no octal number, keeping what it read", async () => {
    const bad = header({ name: "b", size: 0 });
    bad.set(text("zz\0\0\0\0\0\0\0\0\0\0"), 124);
    const tar = tarOf(
      { header: header({ name: "a", size: 1 }), data: text("1") },
      { header: bad },
      { header: header({ name: "c", size: 0 }) },
    );
    const entries = await readArchive(fileOf(gzipSync(tar), "job.tar.gz"));
    expect(entries.map((e) => e.path)).toEqual(["a"]);
  });
  it("reports progress at the start of the walk", async () => {
    const stages: string[] = [];
    await readArchive(fileOf(gzipSync(tarOf({ header: header({ name: "a", size: 0 }) })), "a.tgz"), {
      onStage: (s, m, p) => stages.push(`${s}|${m}|${p}`),
    });
    expect(stages.slice(2)).toEqual([
      "tgz-start|Inflating TGZ archive...|12",
      "gzip-start|Starting gzip decompression...|15",
      "gzip-done|Gzip decompression finished (512 bytes).|35",
      "tar-start|Starting TAR scan (512 bytes).|38",
      "tar-progress|Scanning TAR archive at 0 bytes...|38",
      "tar-done|TAR scan finished (1 entries).|55",
      "tgz-done|TGZ entries loaded (1).|56",
    ]);
  });
});

describe("ustar writer", () => {
  it("writes ustar headers with a valid checksum", async () => {
    const gz = await writeArchive([{ path: "matrix/matrix", data: text("x"), mode: 0o600, mtime: 1000 }], "job.tar.gz");
    const tar = gunzipSync(gz);
    expect(tar.length).toBe(512 * 4);
    expect(new TextDecoder().decode(tar.subarray(257, 265))).toBe("ustar\u000000");
    const stored = parseInt(new TextDecoder().decode(tar.subarray(148, 154)), 8);
    const block = tar.slice(0, 512);
    block.fill(0x20, 148, 156);
    expect(stored).toBe(block.reduce((a, b) => a + b, 0));
    const entries = await readArchive(fileOf(gz, "job.tar.gz"));
    expect(entries).toEqual([{ path: "matrix/matrix", data: text("x"), mode: 0o600, mtime: 1000 }]);
  });
  it("keeps long and non-ASCII paths through its own reader", async () => {
    const paths = [
      "a".repeat(99),
      "job/" + "x".repeat(60) + "/" + "y".repeat(55), // 120 characters: split into prefix and name
      "z".repeat(130), // no slash to split at: pax record
      "job/steps/pcb/layers/" + "q".repeat(200) + "/attrlist",
      "job/Lötstopp/attrlist",
    ];
    const entries: ArchiveEntry[] = paths.map((path, k) => ({ path, data: text(`member ${k}`) }));
    const back = await readArchive(fileOf(await writeArchive(entries, "out.tgz"), "out.tgz"));
    expect(back.map((e) => e.path)).toEqual(paths);
    expect(back.map((e) => entryText(e))).toEqual(paths.map((_p, k) => `member ${k}`));
  });
});

describe("written archives read back by other readers", () => {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-odb-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  const entries: ArchiveEntry[] = [
    { path: "job/matrix/matrix", data: text("STEP {\n}\n") },
    { path: "job/" + "s".repeat(70) + "/" + "n".repeat(60), data: text("split") },
    { path: "job/" + "p".repeat(200) + "/components", data: text("pax") },
    { path: "job/empty", data: new Uint8Array(0) },
    { path: "job/binary", data: Uint8Array.from({ length: 1500 }, (_v, k) => (k * 7) % 256) },
  ];
  const script = String.raw`
import sys, tarfile, zipfile, hashlib, json
path = sys.argv[1]
out = []
if path.endswith(".zip"):
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            out.append([i.filename, hashlib.sha256(z.read(i)).hexdigest()])
else:
    with tarfile.open(path, "r:gz") as t:
        for m in t.getmembers():
            out.append([m.name, hashlib.sha256(t.extractfile(m).read()).hexdigest()])
print(json.dumps(out))
`;
  const sha = (data: Uint8Array) => createHash("sha256").update(data).digest("hex");

  it.each(["out.tgz", "out.zip"])(
    "%s",
    async (name) => {
      const file = join(dir, name);
      writeFileSync(file, await writeArchive(entries, name));
      const listed = JSON.parse(execFileSync("python3", ["-c", script, file]).toString()) as [string, string][];
      expect(listed).toEqual(entries.map((e) => [e.path, sha(e.data)]));
      if (name.endsWith(".tgz")) {
        const names = execFileSync("tar", ["-tzf", file]).toString().split("\n").filter(Boolean);
        expect(names).toEqual(entries.map((e) => e.path));
      }
    },
    30_000,
  );
});

describe("text", () => {
  it("decodes UTF-8 without its byte-order mark and never fails", () => {
    expect(entryText({ data: Uint8Array.of(0xef, 0xbb, 0xbf, 0x41, 0xff, 0x42) })).toBe("A\ufffdB");
    expect(entryText({ data: encodeText("µm") })).toBe("µm");
  });
  it("splits lines at CR LF, LF and CR", () => {
    expect(splitLines("a\r\nb\nc\rd")).toEqual(["a", "b", "c", "d"]);
  });
  it.each([
    "",
    "a",
    "a\n",
    "\n",
    "\r",
    "a\r\nb",
    "a\rb\nc\r\nd",
    "a\r\r\nb",
    "a\n\rb",
    "\r\n\r\n",
    "\n\n\r",
    "x\u2028y\u0085z",
    "CMP 0 1 2 0 N U1 P\r\nTOP 0 1 2 0 N 0 0 1\r\n",
  ])("a line cursor gives the lines splitLines gives of %j", (text) => {
    const seen: string[] = [];
    for (const cursor = new LineCursor(text); cursor.advance();) seen.push(cursor.line());
    expect(seen).toEqual(splitLines(text));
  });
  it("looks ahead with a copy of a line cursor, leaving the cursor where it was", () => {
    const cursor = new LineCursor("a\r\nb\rc\nd");
    cursor.advance();
    const ahead = cursor.copy();
    const later: string[] = [];
    while (ahead.advance()) later.push(ahead.line());
    expect(later).toEqual(["b", "c", "d"]);
    expect(cursor.line()).toBe("a");
    expect(cursor.advance() && cursor.line()).toBe("b");
  });
  it.each([
    ["CMP 0 1.5 2 90 N \"R 1\" 'C0603' ; 0=1,1=2", ["CMP", "0", "1.5", "2", "90", "N", "R 1", "C0603", "0=1,1=2"]],
    ["", []],
    ["   \t ", []],
    ['a"b', ['a"b']],
    ['""', [""]],
    ['"abc', ["abc"]],
    ["x;;y", ["x", "y"]],
  ])("tokenizeLine %j", (line, tokens) => {
    expect(tokenizeLine(line)).toEqual(tokens);
  });
});
