// A small reader of STEP text, apart from the program's writer: the solids
// the shape representation lists, each with its name and the box of its
// vertices (every VERTEX_POINT reachable from the solid, in the file's units).

/** Entities by id: { type, args } with args the text inside the outer brackets. */
function entities(text) {
  const data = text.slice(text.indexOf("DATA;") + 5, text.lastIndexOf("ENDSEC;"));
  const byId = new Map();
  // Quoted texts may hold ";", so split outside quotes only.
  let start = 0;
  let quoted = false;
  for (let i = 0; i < data.length; i++) {
    const c = data[i];
    if (c === "'") quoted = !quoted;
    else if (c === ";" && !quoted) {
      const m = /^\s*#(\d+)\s*=\s*([A-Z0-9_]*)\s*\(([\s\S]*)\)\s*$/.exec(data.slice(start, i));
      if (m) byId.set(Number(m[1]), { type: m[2], args: m[3] });
      start = i + 1;
    }
  }
  return byId;
}

const refs = (args) => [...args.replace(/'[^']*'/g, "").matchAll(/#(\d+)/g)].map((m) => Number(m[1]));

function vertexBox(byId, top) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  const seen = new Set();
  const stack = [top];
  while (stack.length > 0) {
    const id = stack.pop();
    if (seen.has(id)) continue;
    seen.add(id);
    const e = byId.get(id);
    if (e === undefined) continue;
    if (e.type === "VERTEX_POINT") {
      const point = byId.get(refs(e.args)[0]);
      const xyz = /\(\s*([^,()]+),\s*([^,()]+),\s*([^,()]+)\)/.exec(point.args).slice(1).map(Number);
      xyz.forEach((v, k) => {
        min[k] = Math.min(min[k], v);
        max[k] = Math.max(max[k], v);
      });
      continue;
    }
    stack.push(...refs(e.args));
  }
  return { min, max, size: max.map((v, k) => v - min[k]) };
}

/** The solids of the file's B-rep shape representation, in its order: { name, type, min, max, size }. */
export function stepSolids(text) {
  const byId = entities(text);
  const shape = [...byId.values()].find((e) => e.type === "ADVANCED_BREP_SHAPE_REPRESENTATION");
  if (shape === undefined) throw new Error("no ADVANCED_BREP_SHAPE_REPRESENTATION in the STEP text");
  const items = refs(/^\s*'[^']*'\s*,\s*\(([^)]*)\)/.exec(shape.args)[1]);
  return items.map((id) => {
    const e = byId.get(id);
    return { name: /^\s*'([^']*)'/.exec(e.args)?.[1] ?? "", type: e.type, ...vertexBox(byId, id) };
  });
}
