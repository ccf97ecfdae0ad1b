// The project boards the benchmarks make, in the form the page's store holds
// (parts, instances, board, metadata), and the project file around one. Each
// benchmark keeps its own board, so that its figures compare with earlier
// runs; the envelope, the parts' thermal defaults and the outlines are made here.

/** A part's thermal block as an import leaves it: no TIM, no via. */
export const thermalOff = (timMaterial = "TIM-3", viaMaterial = "Via-3810") => ({
  tim: { enabled: false, thicknessMm: 1, materialName: timMaterial },
  via: { enabled: false, materialName: viaMaterial },
});

/** A rounded rectangle about the origin: four straight sides and four quarter arcs, each point made by `point`. */
export function roundedRect(w, h, r, point) {
  return [
    point(-w / 2 + r, -h / 2),
    point(w / 2 - r, -h / 2),
    point(w / 2, -h / 2 + r, 90),
    point(w / 2, h / 2 - r),
    point(w / 2 - r, h / 2, 90),
    point(-w / 2 + r, h / 2),
    point(-w / 2, h / 2 - r, 90),
    point(-w / 2, -h / 2 + r),
    point(-w / 2 + r, -h / 2, 90),
  ];
}

/** A w x h rectangle from the origin, as an outline loop; `closed` repeats the first point. */
export function rectLoop(w, h, { closed = false } = {}) {
  const loop = [
    { x: 0, y: 0, id: 0 },
    { x: w, y: 0, id: 0 },
    { x: w, y: h, id: 0 },
    { x: 0, y: h, id: 0 },
  ];
  return closed ? [...loop, { x: 0, y: 0, id: 0 }] : loop;
}

/** A project of these parts and instances on a 1.6 mm board of that outline, as an IDF import leaves it. */
export function boardProject({ parts, instances, outlineLoops, holes = [], width, height, fileName = "bench.emn" }) {
  return {
    parts,
    instances,
    board: { outlineLoops, holes, thicknessMm: 1.6, stats: { width, height, thickness: 1.6 } },
    metadata: { sourceFormat: "idf", sourceFileName: fileName },
  };
}

/**
 * The window benchmarks' board: `count` components of 500 parts on a grid of
 * 200 columns at 1.5 mm, both sides, every rotation. `powerW(i)` is component
 * i's power; `arcCorner` gives each footprint a quarter arc.
 */
export function gridProject(count, { powerW = () => 0.05, arcCorner = false } = {}) {
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `U${i + 1}`;
    instances[refDes] = {
      refDes,
      partId: `P${i % 500}::PKG`,
      x: 2 + (i % 200) * 1.5,
      y: 2 + Math.floor(i / 200) * 1.5,
      rotation: (i * 90) % 360,
      side: i % 3 ? "TOP" : "BOTTOM",
      powerDissipationW: powerW(i),
      active: true,
      visible: true,
    };
  }
  const parts = {};
  for (let k = 0; k < Math.min(500, count); k++) {
    parts[`P${k}::PKG`] = {
      partNumber: `P${k}`,
      packageType: "PKG",
      heightMm: 1,
      geometry: [[{ x: 0, y: 0 }, { x: 1, y: 0 }, arcCorner ? { x: 1, y: 0.6, angle: 90 } : { x: 1, y: 0.6 }, { x: 0, y: 0.6 }]],
      materialName: "Typical Plastic Package",
      thermal: thermalOff(),
    };
  }
  const w = 304;
  const h = 4 + Math.ceil(count / 200) * 1.5;
  return boardProject({ parts, instances, outlineLoops: [rectLoop(w, h)], width: w, height: h, fileName: `bench${count}.emn` });
}

/** A project file's text (schema version 4) holding `project`; `space` indents as JSON.stringify does. */
export const projectFileText = (project, space) =>
  JSON.stringify({ schema: "corvadel.cvproj", version: 4, savedAt: new Date().toISOString(), project }, null, space);

/**
 * The export benchmark's board: a part per 20 components (at least 50), most
 * rounded rectangles and every tenth round, some with resistances and a model
 * file; components at random places, every tenth inactive.
 */
export function exportProject(count, rand) {
  const parts = {};
  const partCount = Math.max(50, Math.round(count / 20));
  for (let k = 0; k < partCount; k++) {
    const geometry =
      k % 10 === 0
        ? [
            [
              { x: 0, y: 0, id: 0 },
              { x: 1 + (k % 5), y: 0, angle: 360, id: 0 },
            ],
          ]
        : [roundedRect(2 + (k % 17), 1 + (k % 11), 0.3, (x, y, angle = 0) => ({ x, y, angle, id: 0 }))];
    parts[`P${k}`] = {
      partNumber: `PN-${k}`,
      packageType: `PKG_${k}`,
      materialName: "Typical Plastic Package",
      thermal: thermalOff(),
      geometry,
      heightMm: 0.5 + (k % 7),
      rjbKPerW: k % 3 === 0 ? 12 : undefined,
      rjcKPerW: k % 3 === 0 ? 4 : undefined,
      tjLimitC: 125,
      thermalModelPath: k % 4 === 0 ? `/models/PN-${k}.zip` : undefined,
    };
  }
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `U${i}`;
    instances[refDes] = {
      refDes,
      partId: `P${i % partCount}`,
      x: rand() * 300,
      y: rand() * 200,
      rotation: [0, 90, 180, 270, 30, 45][i % 6],
      side: i % 3 === 0 ? "BOTTOM" : "TOP",
      powerDissipationW: rand(),
      active: i % 10 !== 9,
      visible: true,
    };
  }
  const outline = [
    [
      { x: 0, y: 0, id: 0 },
      { x: 300, y: 0, id: 0 },
      { x: 300, y: 200, angle: 180, id: 0 },
      { x: 0, y: 200, id: 0 },
      { x: 0, y: 0, id: 0 },
    ],
  ];
  return boardProject({ parts, instances, outlineLoops: outline, width: 400, height: 200 });
}

/** The project benchmark's board, as an import leaves it: a part per ten components with outlines, thermal data, match state. */
export function importedProject(count, rand) {
  const parts = {};
  const partIds = [];
  for (let k = 0; k < Math.max(1, Math.floor(count / 10)); k++) {
    const id = `PN-${k}::PKG_${k % 97}`;
    const w = 0.5 + rand() * 10;
    const h = 0.3 + rand() * 8;
    const loop = [];
    for (let i = 0; i <= 12; i++) loop.push({ x: (w * Math.cos(i / 2)) / 2, y: (h * Math.sin(i / 2)) / 2, id: 0, angle: i % 4 === 0 ? 90 : 0 });
    parts[id] = {
      partNumber: `PN-${k}`,
      packageType: `PKG_${k % 97}`,
      heightMm: Math.round(rand() * 500) / 100,
      geometry: [loop],
      materialName: "Typical Plastic Package",
      thermal: thermalOff(),
      defaultPowerW: k % 3 === 0 ? 0.25 : undefined,
      match: k % 2 === 0 ? { status: "matched", confidence: 1, source: "partNumber", matchedRecordId: `PN-${k}` } : { status: "unmatched", confidence: 0, source: "none" },
    };
    partIds.push(id);
  }
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `${["R", "C", "U", "L"][i % 4]}${i + 1}`;
    instances[refDes] = {
      refDes,
      partId: partIds[Math.floor(rand() * partIds.length)],
      x: Math.round(rand() * 300_000) / 1000,
      y: Math.round(rand() * 200_000) / 1000,
      rotation: [0, 90, 180, 270, 45][i % 5],
      side: i % 3 === 0 ? "BOTTOM" : "TOP",
      powerDissipationW: i % 4 === 0 ? Math.round(rand() * 1000) / 1000 : undefined,
      active: i % 11 !== 0,
      visible: true,
    };
  }
  const outline = [];
  for (let i = 0; i < 64; i++) outline.push({ x: 150 + 150 * Math.cos(i / 10), y: 100 + 100 * Math.sin(i / 10), id: 0 });
  const holes = [];
  for (let i = 0; i < count / 2; i++) holes.push({ x: rand() * 300, y: rand() * 200, dia: 0.3 });
  return boardProject({ parts, instances, outlineLoops: [outline], holes, width: 300, height: 200 });
}

/**
 * The 3D export benchmark's board as the view's component list: 200 parts
 * (every tenth a rounded rectangle) under `count` components at random places
 * on a square board, and its outline.
 */
export function sceneBoard(count, random) {
  const parts = [];
  for (let i = 0; i < 200; i++) {
    const w = 1 + random() * 8;
    const h = 0.5 + random() * 6;
    const loop = i % 10 === 0 ? roundedRect(w, h, Math.min(w, h) / 4, (x, y, angle) => (angle === undefined ? { x, y } : { x, y, angle })) : [
      { x: -w / 2, y: -h / 2 }, { x: w / 2, y: -h / 2 }, { x: w / 2, y: h / 2 }, { x: -w / 2, y: h / 2 },
    ];
    parts.push({
      partNumber: `P${i}`, packageType: "PKG", geometry: [loop], heightMm: 0.5 + random() * 3, materialName: "",
      thermal: thermalOff("", ""),
    });
  }
  const side = Math.ceil(Math.sqrt(count)) * 12;
  const components = [];
  for (let i = 0; i < count; i++) {
    const part = parts[i % 200];
    components.push({
      instance: {
        refDes: `U${i}`, partId: part.partNumber, x: random() * side, y: random() * side,
        rotation: Math.floor(random() * 8) * 45, side: random() < 0.5 ? "TOP" : "BOTTOM", active: true, visible: true,
      },
      part,
    });
  }
  const outline = [rectLoop(side, side, { closed: true })];
  return { outline, components };
}
