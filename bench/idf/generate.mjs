// The generated large board and library of the IDF benchmarks: a THOU board
// and a THOU library whose parts the placements use. Deterministic, so that
// runs compare.

export function partName(k) {
  // Every fifth part has a blank in its number and so is written quoted, as
  // real exports do; the rest are bare names.
  const pkg = `PKG_${k % 97}_${k}`;
  const pn = k % 5 === 0 ? `"PN ${k} REV-A"` : `PN-${k}-X`;
  return { pkg, pn };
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
