// Generated IDF pairs for the 2D view benchmark: a rectangular board with
// `count` components on a grid, about 200 footprints (boxes, L shapes, round
// parts, parts with arcs), both sides, rotations in steps of 30 and 90 degrees,
// and `holes` drilled board holes: vias of 0.3 to 1 mm between the parts and
// four 3.2 mm mounting holes in the corners.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const FOOTPRINTS = 200;

function footprint(k) {
  const w = 0.6 + (k % 17) * 0.35;
  const h = 0.4 + (k % 11) * 0.3;
  const lines = [];
  const p = (loop, x, y, a = 0) => lines.push(`${loop} ${x.toFixed(3)} ${y.toFixed(3)} ${a.toFixed(3)}`);
  switch (k % 4) {
    case 0: // box
      p(0, -w, -h); p(0, w, -h); p(0, w, h); p(0, -w, h); p(0, -w, -h);
      break;
    case 1: // L shape, origin at a corner
      p(0, 0, 0); p(0, 2 * w, 0); p(0, 2 * w, h); p(0, w, h); p(0, w, 2 * h); p(0, 0, 2 * h); p(0, 0, 0);
      break;
    case 2: // round part
      p(0, 0, 0); p(0, w, 0, 360);
      break;
    default: // box with rounded ends
      p(0, -w, -h); p(0, w, -h); p(0, w, h, 180); p(0, -w, h); p(0, -w, -h, 180);
  }
  return lines;
}

export function generateIdf(count, dir, holes = 0) {
  mkdirSync(dir, { recursive: true });
  const cols = Math.ceil(Math.sqrt(count * 1.6));
  const rows = Math.ceil(count / cols);
  const pitch = 5;
  const width = cols * pitch + 10;
  const height = rows * pitch + 10;
  const emp = [".HEADER", "LIBRARY_FILE 3.0 bench 2026/01/01.00:00:00 1", ".END_HEADER"];
  for (let k = 0; k < FOOTPRINTS; k++) {
    emp.push(".ELECTRICAL", `PKG${k} PN${k} MM 1.0`, ...footprint(k), ".END_ELECTRICAL");
  }
  const emn = [
    ".HEADER",
    "BOARD_FILE 3.0 bench 2026/01/01.00:00:00 1",
    `bench${count}.brd MM`,
    ".END_HEADER",
    ".BOARD_OUTLINE ECAD",
    "1.6",
    `0 0 0 0`,
    `0 ${width} 0 0`,
    `0 ${width} ${height} 0`,
    `0 0 ${height} 0`,
    `0 0 0 0`,
    ".END_BOARD_OUTLINE",
  ];
  const holeBoxes = [];
  if (holes > 0) {
    emn.push(".DRILLED_HOLES");
    const corners = [[3, 3], [width - 3, 3], [width - 3, height - 3], [3, height - 3]];
    // Vias on a grid of their own across the board, off the part grid.
    const hc = Math.ceil(Math.sqrt(((holes - 4) * width) / height));
    const hr = Math.ceil((holes - 4) / hc);
    for (let i = 0; i < holes; i++) {
      const [x, y, dia] =
        i < 4 ? [...corners[i], 3.2] : [5 + (((i - 4) % hc) + 0.5) * ((width - 10) / hc), 5 + (Math.floor((i - 4) / hc) + 0.5) * ((height - 10) / hr), 0.3 + (i % 8) * 0.1];
      emn.push(`${dia.toFixed(3)} ${x.toFixed(3)} ${y.toFixed(3)} PTH BOARD VIA ECAD`);
      holeBoxes.push(x, y, dia / 2, dia / 2);
    }
    emn.push(".END_DRILLED_HOLES");
  }
  emn.push(".PLACEMENT");
  const boxes = [];
  for (let i = 0; i < count; i++) {
    const k = (i * 7919) % FOOTPRINTS;
    const x = 5 + (i % cols) * pitch + pitch / 2;
    const y = 5 + Math.floor(i / cols) * pitch + pitch / 2;
    const rotation = (i % 5 === 0 ? 30 : 90) * (i % 4);
    const side = i % 3 === 0 ? "BOTTOM" : "TOP";
    boxes.push(x, y, 0.6 + (k % 17) * 0.35, 0.4 + (k % 11) * 0.3);
    emn.push(`PKG${k} PN${k} R${i}`, `${x.toFixed(3)} ${y.toFixed(3)} 0 ${rotation.toFixed(3)} ${side} PLACED`);
  }
  emn.push(".END_PLACEMENT");
  const base = join(dir, holes > 0 ? `bench${count}_h${holes}` : `bench${count}`);
  writeFileSync(`${base}.emn`, emn.join("\n") + "\n");
  writeFileSync(`${base}.emp`, emp.join("\n") + "\n");
  // Positions and half sizes (mm) of the parts and holes, for the baseline rectangles.
  return { emn: `${base}.emn`, emp: `${base}.emp`, width, height, boxes, holeBoxes };
}

if (process.argv[1] && process.argv[1].endsWith("idfGrid.mjs")) {
  const dir = process.argv[2] ?? "/tmp/corvadel-bench-idf";
  for (const n of [5000, 20000, 50000]) console.log(generateIdf(n, dir).emn);
}
