// The IDF boards and libraries the benchmarks generate, each the same for the
// same seed, so that runs compare: the IDF benchmarks' large THOU board and
// library, and the solid view benchmark's square MM board of randomly placed
// parts. The 2D view benchmark's grid boards are in idfGrid.mjs.
import { lcg } from "./numbers.mjs";

export function partName(k) {
  // Every fifth part has a blank in its number and so is written quoted, as
  // real exports do; the rest are bare names.
  const pkg = `PKG_${k % 97}_${k}`;
  const pn = k % 5 === 0 ? `"PN ${k} REV-A"` : `PN-${k}-X`;
  return { pkg, pn };
}

/** The full-size board of the IDF benchmarks: 50,000 placements, 100,000 holes, 2,000 parts. */
export const FULL_BOARD = { placements: 50_000, holes: 100_000, parts: 2_000 };

/** The full-size board's counts at `scale`. */
export function boardAtScale(scale) {
  return {
    placements: Math.round(FULL_BOARD.placements * scale),
    holes: Math.round(FULL_BOARD.holes * scale),
    parts: Math.round(FULL_BOARD.parts * scale),
  };
}

export function generateBoard({ placements, holes, parts }, rand) {
  const out = [];
  out.push(".HEADER", "BOARD_FILE 3.0 bench_gen 2024/01/01.00:00:00 1", "bench_board THOU", ".END_HEADER");
  out.push(".BOARD_OUTLINE ECAD", "62.0");
  for (let i = 0; i <= 64; i++) {
    const t = (i / 64) * 2 * Math.PI;
    out.push(`0 ${(5000 + 4000 * Math.cos(t)).toFixed(3)} ${(5000 + 3000 * Math.sin(t)).toFixed(3)} ${i % 8 === 0 ? "45.000" : "0.000"}`);
  }
  out.push("1 2500.0 2500.0 0.0", "1 2600.0 2500.0 360.0", ".END_BOARD_OUTLINE");
  out.push(".DRILLED_HOLES");
  for (let i = 0; i < holes; i++) {
    const owner = i % 3 === 0 ? `U${i % placements}` : "BOARD";
    const kind = owner === "BOARD" ? "VIA" : "PIN";
    out.push(`${(10 + rand() * 40).toFixed(6)} ${(rand() * 10000).toFixed(6)} ${(rand() * 10000).toFixed(6)} PTH    ${owner}    ${kind}    ECAD`);
  }
  out.push(".END_DRILLED_HOLES", ".PLACEMENT");
  for (let i = 0; i < placements; i++) {
    const { pkg, pn } = partName(i % parts);
    const side = i % 3 === 0 ? "BOTTOM" : "TOP";
    out.push(`${pkg}  ${pn}  R${i}`);
    out.push(`   ${(rand() * 10000).toFixed(2)}     ${(rand() * 10000).toFixed(2)}        0.00      ${(90 * (i % 4)).toFixed(3)}  ${side}  PLACED`);
  }
  out.push(".END_PLACEMENT", "");
  return out.join("\r\n");
}

export function generateLibrary({ parts }, rand) {
  const out = [".HEADER", "LIBRARY_FILE 3.0 bench_gen 2024/01/01.00:00:00 1", ".END_HEADER"];
  for (let k = 0; k < parts; k++) {
    const { pkg, pn } = partName(k);
    out.push(".ELECTRICAL", `${pkg}  ${pn}  THOU  ${(20 + rand() * 200).toFixed(2)}`);
    const n = 40 + (k % 70);
    for (let i = 0; i < n; i++) {
      const t = (i / n) * 2 * Math.PI;
      out.push(`0 ${(100 * Math.cos(t)).toFixed(3)} ${(80 * Math.sin(t)).toFixed(3)} ${i % 6 === 5 ? "90.000" : "0.000"}`);
    }
    out.push("PROP CAPACITANCE 100.0", "PROP TOLERANCE 5.0", ".END_ELECTRICAL");
  }
  out.push("");
  return out.join("\r\n");
}

/**
 * A square MM board of `count` parts of 200 footprints (every tenth with arcs)
 * at random places, sides and rotations in steps of 45 degrees, and `holes`
 * vias: the .emn and .emp texts.
 */
export function randomIdfPair(count, random, holes) {
  const side = Math.ceil(Math.sqrt(count)) * 10;
  const emn = [".HEADER", "BOARD_FILE 3.0 bench 2026/01/01.00:00:00 1", "bench MM", ".END_HEADER", ".BOARD_OUTLINE ECAD", "1.6"];
  for (const [x, y] of [[0, 0], [side, 0], [side, side], [0, side], [0, 0]]) emn.push(`0 ${x} ${y} 0`);
  emn.push(".END_BOARD_OUTLINE");
  if (holes > 0) {
    // A separate stream, so that the parts are the same with and without holes.
    const at = lcg(holes);
    emn.push(".DRILLED_HOLES");
    for (let i = 0; i < holes; i++) {
      const dia = i % 500 === 0 ? 3.2 : 0.3 + Math.floor(at() * 8) * 0.1;
      emn.push(`${dia.toFixed(3)} ${(1 + at() * (side - 2)).toFixed(3)} ${(1 + at() * (side - 2)).toFixed(3)} PTH BOARD VIA ECAD`);
    }
    emn.push(".END_DRILLED_HOLES");
  }
  emn.push(".PLACEMENT");
  for (let i = 0; i < count; i++) {
    const k = i % 200;
    emn.push(`PKG${k} PN${k} U${i}`, `${(random() * side).toFixed(3)} ${(random() * side).toFixed(3)} 0 ${Math.floor(random() * 8) * 45} ${random() < 0.5 ? "TOP" : "BOTTOM"} PLACED`);
  }
  emn.push(".END_PLACEMENT", "");
  const emp = [".HEADER", "LIBRARY_FILE 3.0 bench 2026/01/01.00:00:00 1", ".END_HEADER"];
  for (let k = 0; k < 200; k++) {
    const w = (1 + random() * 6) / 2;
    const h = (0.5 + random() * 4) / 2;
    emp.push(".ELECTRICAL", `PKG${k} PN${k} MM ${(0.5 + random() * 3).toFixed(2)}`);
    const arc = k % 10 === 0 ? 90 : 0;
    for (const [x, y, a] of [[-w, -h, 0], [w, -h, 0], [w, h, arc], [-w, h, 0], [-w, -h, arc]]) emp.push(`0 ${x.toFixed(3)} ${y.toFixed(3)} ${a}`);
    emp.push(".END_ELECTRICAL");
  }
  emp.push("");
  return { emn: emn.join("\n"), emp: emp.join("\n") };
}
