// SCRATCH — not to be committed.
import { useEffect, useState } from "react";
import { AppShell } from "@/frame/AppShell";
import { parseEmn, parseEmp, parseEmpPartGeometry, readEmpDefinitionLine } from "@/features/idf";
import type { BoardHole, BoardOutlinePoint, PcbPart, ResolvedComponent } from "@/features/board/model";
import { defaultPartThermal } from "@/features/board/model";
import { PcbPreview2D, ViewModeToolbar } from "@/features/preview";
import type { SideFilter, ViewMode } from "@/features/board/store";

interface Board { components: ResolvedComponent[]; outline: BoardOutlinePoint[][]; holes: BoardHole[] }

function load(emnText: string, empText: string): Board {
  const emn = parseEmn(emnText);
  const k = /THOU/.test(emn.sections.header.join(" ")) ? 0.0254 : 1;
  const parts = new Map<string, PcbPart>();
  for (const d of parseEmp(empText)) {
    const line = readEmpDefinitionLine(d.defLine);
    const s = line?.unit === "THOU" ? 0.0254 : 1;
    const geometry = parseEmpPartGeometry(d.geometryLines).map((l) => l.map((p) => ({ ...p, x: p.x * s, y: p.y * s, arcCenterX: p.arcCenterX === undefined ? undefined : p.arcCenterX * s, arcCenterY: p.arcCenterY === undefined ? undefined : p.arcCenterY * s })));
    parts.set(`${d.packageType}|${d.partNumber}`, { partNumber: d.partNumber ?? "", packageType: d.packageType ?? "", geometry, materialName: "", thermal: defaultPartThermal() });
  }
  const components: ResolvedComponent[] = emn.components.map((c) => ({
    instance: { refDes: c.refDes, partId: c.partNumber, x: c.x * k, y: c.y * k, rotation: c.rotation, side: c.side, active: true, visible: true },
    part: parts.get(`${c.packageType}|${c.partNumber}`) ?? { partNumber: c.partNumber, packageType: c.packageType, materialName: "", thermal: defaultPartThermal() },
  }));
  const outline = emn.outlineLoops.map((l) => l.map((p) => ({ ...p, x: p.x * k, y: p.y * k })));
  return { components, outline, holes: emn.holes.map((h) => ({ x: h.x * k, y: h.y * k, dia: h.dia * k })) };
}

declare global { interface Window { __scratchLoad?: (emn: string, emp: string) => number; __scratchSet?: (b: Board) => void } }

export default function BoardPage() {
  const [board, setBoard] = useState<Board>({ components: [], outline: [], holes: [] });
  const [selected, setSelected] = useState<string[]>([]);
  const [side, setSide] = useState<SideFilter>("all");
  const [mode, setMode] = useState<ViewMode>("2d");
  useEffect(() => {
    window.__scratchLoad = (a, b) => { const x = load(a, b); setBoard(x); return x.components.length; };
    window.__scratchSet = setBoard;
  }, []);
  const sel = board.components.find((c) => c.instance.refDes === selected[0]) ?? null;
  return (
    <AppShell>
      <div data-page="board" className="flex h-full flex-col">
        <ViewModeToolbar viewMode={mode} onViewModeChange={setMode} sideFilter={side} onSideFilterChange={setSide} />
        <div className="min-h-0 flex-1">
          <PcbPreview2D resolvedComponents={board.components} boardOutline={board.outline} drillHoles={board.holes}
            selectedComponent={sel} selectedRefDes={selected} sideFilter={side}
            onComponentSelect={(c) => setSelected(c === null ? [] : [c.instance.refDes])}
            onSelectComponents={(cs) => setSelected(cs.map((c) => c.instance.refDes))} />
        </div>
      </div>
    </AppShell>
  );
}
