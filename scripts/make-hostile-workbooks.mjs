// Hostile and large part workbooks, made from scratch, for the workbook
// tests and benchmark: bombs whose sheet expands a thousandfold (stating its
// size or lying about it), a million rows, one cell at the last column, and
// thousands of sheets. Run alone it writes them into a folder:
//
//   node scripts/make-hostile-workbooks.mjs <folder>

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateRawSync } from "node:zlib";
import { crc32, zeroDeflate } from "./make-hostile-odb.mjs";

const enc = (text) => new TextEncoder().encode(text);
const le16 = (n) => Uint8Array.of(n & 255, (n >> 8) & 255);
const le32 = (n) => Uint8Array.of(n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255);

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/**
 * A ZIP of deflated members: [name, bytes] or [name, {deflate, crc, length, stated}] for a member
 * already deflated (`stated` replaces its length in the headers).
 */
function zipOf(members) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [path, body] of members) {
    const name = enc(path);
    const m =
      body instanceof Uint8Array
        ? { deflate: new Uint8Array(deflateRawSync(body)), crc: crc32(body), length: body.length }
        : body;
    const size = m.stated ?? m.length;
    const common = [le16(20), le16(0x800), le16(8), le16(0), le16(0x21), le32(m.crc), le32(m.deflate.length), le32(size), le16(name.length), le16(0)];
    const local = concat([le32(0x04034b50), ...common, name, m.deflate]);
    centrals.push(concat([le32(0x02014b50), le16(0x031e), ...common, le16(0), le16(0), le16(0), le32(0), le32(offset), name]));
    locals.push(local);
    offset += local.length;
  }
  const central = concat(centrals);
  const end = concat([le32(0x06054b50), le16(0), le16(0), le16(members.length), le16(members.length), le32(central.length), le32(offset), le16(0)]);
  return concat([...locals, central, end]);
}

const column = (c) => {
  let s = "";
  for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) s = String.fromCharCode(65 + ((n - 1) % 26)) + s;
  return s;
};
const escape = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;");

/** The XML of one sheet: rows of texts and numbers (inline strings), plus `extra` cells as [ref, text]. */
export function sheetXml(rows, extra = []) {
  const out = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'];
  rows.forEach((cells, r) => {
    const row = [`<row r="${r + 1}">`];
    cells.forEach((v, c) => {
      const ref = `${column(c)}${r + 1}`;
      row.push(typeof v === "number" ? `<c r="${ref}"><v>${v}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${escape(v)}</t></is></c>`);
    });
    for (const [ref, text] of extra) if (Number(ref.replace(/^[A-Z]+/, "")) === r + 1) row.push(`<c r="${ref}" t="inlineStr"><is><t>${text}</t></is></c>`);
    row.push("</row>");
    out.push(row.join(""));
  });
  out.push("</sheetData></worksheet>");
  return out.join("");
}

/**
 * An XLSX whose sheets are the given XML texts (or pre-deflated members), named Sheet1, Sheet2, ...;
 * `firstAt` is where the first sheet is kept, as its relation names it from xl/.
 */
export function workbookOf(sheets, { firstAt = "worksheets/sheet1.xml" } = {}) {
  const names = sheets.map((_, i) => `Sheet${i + 1}`);
  const at = (i) => (i === 0 ? firstAt : `worksheets/sheet${i + 1}.xml`);
  // A target starting with "/" is named from the package's root.
  const part = (i) => (at(i).startsWith("/") ? at(i).slice(1) : `xl/${at(i)}`);
  const ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const members = [
    ["[Content_Types].xml", enc(`<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>${names.map((_, i) => `<Override PartName="/${part(i)}" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`).join("")}</Types>`)],
    ["_rels/.rels", enc(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`)],
    ["xl/workbook.xml", enc(`<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${ns}" xmlns:r="${rel}"><sheets>${names.map((n, i) => `<sheet name="${n}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join("")}</sheets></workbook>`)],
    ["xl/_rels/workbook.xml.rels", enc(`<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${names.map((_, i) => `<Relationship Id="rId${i + 1}" Type="${rel}/worksheet" Target="${at(i)}"/>`).join("")}</Relationships>`)],
    ...sheets.map((xml, i) => [part(i), typeof xml === "string" ? enc(xml) : xml]),
  ];
  return zipOf(members);
}

const HEADERS = ["Part Number", "Description", "Power", "Rjb", "Rjc"];
/** `n` rows of parts under the headers. */
export function partRows(n) {
  const rows = [HEADERS];
  for (let i = 0; i < n; i++) rows.push([`PN-${i}`, `part ${i}`, (i % 100) / 10, 2.5, 1.5]);
  return rows;
}

/** A workbook whose first sheet is `expanded` bytes: a header row, then zero bytes, its size stated as `stated`. */
export function workbookBomb(expanded, stated = expanded) {
  const head = enc(sheetXml([HEADERS]).replace("</sheetData></worksheet>", ""));
  const member = { ...zeroDeflate(head, expanded - head.length), stated };
  return workbookOf([member]);
}

/** A sheet of `rows` rows of `perRow` bare number cells each (no references): tiny once deflated. */
export function bareCellsXml(rows, perRow) {
  const row = `<row>${"<c><v>1</v></c>".repeat(perRow)}</row>`;
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${row.repeat(rows)}</sheetData></worksheet>`;
}

const TOO_MANY_ROWS = /^The workbook.s first sheet has more than [\d,]+ rows below its headers; at most [\d,]+ are imported\. Split it into smaller workbooks\.$/;

/** The cases of the tests and the benchmark, each with what its import must do. */
export function workbookCases({ rows = 1_000_000, sheets = 5000, many = 20000, cells = [2000, 2000] } = {}) {
  return [
    { name: `${rows} rows kept outside xl-worksheets.xlsx`, make: () => workbookOf([sheetXml(partRows(rows))], { firstAt: "data/rows.xml" }), refused: TOO_MANY_ROWS },
    { name: "parts kept outside xl-worksheets.xlsx", make: () => workbookOf([sheetXml(partRows(10))], { firstAt: "/xl/data/parts.xml" }), parts: 10 },
    {
      name: `${cells[0] * cells[1]} bare cells.xlsx`,
      make: () => workbookOf([bareCellsXml(cells[0], cells[1])]),
      refused: /^The workbook.s first sheet has more than [\d,]+ cells; at most [\d,]+ are read\. Split it into smaller workbooks\.$/,
    },
    { name: "bomb 1 GiB.xlsx", make: () => workbookBomb(1 << 30), refused: /^The workbook expands to more than \d+ MiB; it is not read\.$/ },
    { name: "bomb 1 GiB stated small.xlsx", make: () => workbookBomb(1 << 30, 4096), refused: /^The workbook expands to more than \d+ MiB; it is not read\.$/ },
    { name: `${rows} rows.xlsx`, make: () => workbookOf([sheetXml(partRows(rows))]), refused: TOO_MANY_ROWS },
    { name: `${many} rows.xlsx`, make: () => workbookOf([sheetXml(partRows(many))]), parts: many },
    { name: `${many} rows and XFD1.xlsx`, make: () => workbookOf([sheetXml(partRows(many), [["XFD1", "far"]])]), parts: many },
    { name: "a cell at XFD1048576.xlsx", make: () => workbookOf([sheetXml(partRows(10), [["XFD1048576", "far"]])]), parts: 10 },
    {
      name: `${sheets} sheets.xlsx`,
      make: () => workbookOf([sheetXml(partRows(10)), ...Array.from({ length: sheets - 1 }, () => sheetXml([["x"]]))]),
      parts: 10,
      otherSheets: sheets - 1,
    },
  ];
}

if (process.argv[1] && import.meta.url === `file://${process.argv[1]}`) {
  const folder = process.argv[2];
  if (!folder) {
    console.error("usage: node scripts/make-hostile-workbooks.mjs <folder>");
    process.exit(1);
  }
  mkdirSync(folder, { recursive: true });
  for (const c of workbookCases()) writeFileSync(join(folder, c.name), c.make());
}
