import { performance } from "node:perf_hooks";
import { pageModuleServer } from "../lib/pageModules.mjs";
import { generateBoard, generateLibrary, lcg, partName } from "./generate.mjs";
const server = await pageModuleServer();
const L = (p) => server.ssrLoadModule(p);
const build = await L("/web/features/idf/buildProject.ts");
const store = await L("/web/features/board/store.ts");
const ops = await L("/web/features/board/operations.ts");
const table = await L("/web/features/board/componentTable.ts");
const render = await L("/web/features/preview/render2d.ts");
const power = await L("/web/features/preview/power.ts");
const size = { placements: 50000, holes: 100000, parts: 2000 };
const board = generateBoard(size, lcg(1)); const library = generateLibrary(size, lcg(2));
const t = (label, fn) => { const s = performance.now(); const r = fn(); console.log(label.padEnd(28), (performance.now()-s).toFixed(0)); return r; };
for (let run = 0; run < 4; run++) {
  const { project } = build.buildIdfProject(board, library, "b.emn", []);
  const resolved = t("selectResolvedComponents", () => store.selectResolvedComponents(project));
  const crow = t("componentRows", () => ops.componentRows(project));
  t("buildDisplayList", () => table.buildDisplayList(crow, { search: "", activeOnly: false, expanded: new Set(), sortKey: "partNumber", sortDirection: "asc" }));
  t("buildScene", () => render.buildScene(resolved));
  t("computePowerStats", () => power.computePowerStats(resolved, "all"));
}
await server.close();
