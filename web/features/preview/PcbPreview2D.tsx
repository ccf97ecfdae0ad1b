import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { MaximizeIcon, ZoomInIcon, ZoomOutIcon } from "lucide-react";
import type { BoardHole, BoardOutlinePoint, ResolvedComponent } from "@/features/board/model";
import { useWorkspaceStore, type SideFilter } from "@/features/board/store";
import { escapeClaimed } from "@/frame/escape";
import { Button } from "@/frame/ui/button";
import { ColorModeMenu } from "./ColorModeMenu";
import { PowerLegend } from "./PowerLegend";
import { PreviewContextMenu, type ContextMenuState } from "./PreviewContextMenu";
import { componentsInBox, isClick, pickComponentAt } from "./picking";
import {
  UNSET_RANGE,
  componentFills,
  computePowerStats,
  effectiveRange,
  type ColorMode,
  type ValueRange,
} from "./power";
import { BETWEEN_FRAMES_SPAN_MS, BoardPainter } from "./painter2d";
import { buildLoopShape, buildScene, drawFrame, shownFlags, type FrameInput } from "./render2d";
import { copyImage, saveImageAs } from "./snapshot";
import {
  INITIAL_VIEW,
  fitView,
  focusComponent,
  isShown,
  panBy,
  toBoard,
  wheelZoom,
  zoomAboutCentre,
  type Size2D,
  type View2D,
} from "./viewMath";

export interface PcbPreview2DProps {
  resolvedComponents: ResolvedComponent[];
  boardOutline: BoardOutlinePoint[][];
  drillHoles: BoardHole[];
  selectedComponent: ResolvedComponent | null;
  selectedRefDes?: string[];
  sideFilter?: SideFilter;
  onComponentSelect: (component: ResolvedComponent | null) => void;
  onSelectComponents?: (components: ResolvedComponent[], primary: ResolvedComponent | null) => void;
  onSelectSamePartNumber?: (component: ResolvedComponent | null) => void;
  onActivateSelected?: () => void;
  onDeactivateSelected?: () => void;
  onHideSelected?: () => void;
  onHideOthersSelected?: () => void;
}

interface SelectionRect {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

const NO_REFDES: string[] = [];
/** How long after the view appears it readies the canvas for stamping (ms). */
const WARM_UP_DELAY_MS = 250;

function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

function contextOf(canvas: HTMLCanvasElement | null): CanvasRenderingContext2D | null {
  if (canvas === null) return null;
  try {
    return canvas.getContext("2d");
  } catch {
    return null;
  }
}

export const PcbPreview2D = memo(function PcbPreview2D(props: PcbPreview2DProps) {
  const { resolvedComponents, boardOutline, drillHoles, selectedRefDes = NO_REFDES, sideFilter = "all" } = props;
  const setViewerCoords = useWorkspaceStore((s) => s.setViewerCoords);

  const containerRef = useRef<HTMLDivElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const viewRef = useRef<View2D>({ ...INITIAL_VIEW });
  const sizeRef = useRef<Size2D>({ width: 0, height: 0 });
  const fitPending = useRef(false);
  const panRef = useRef<{ x: number; y: number } | null>(null);
  const selectingRef = useRef(false);
  const pressRef = useRef({ x: 0, y: 0 });
  const frameRef = useRef<FrameInput | null>(null);
  const rafRef = useRef<number | null>(null);
  const propsRef = useRef(props);
  propsRef.current = props;

  const [colorMode, setColorMode] = useState<ColorMode>("side");
  const [powerRange, setPowerRange] = useState<ValueRange>(UNSET_RANGE);
  const [densityRange, setDensityRange] = useState<ValueRange>(UNSET_RANGE);
  const [selectionRect, setSelectionRect] = useState<SelectionRect | null>(null);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);

  const scene = useMemo(() => buildScene(resolvedComponents), [resolvedComponents]);
  const outline = useMemo(() => buildLoopShape(boardOutline, { chordRadius: true }), [boardOutline]);
  const { shown, count: shownCount } = useMemo(
    () => shownFlags(resolvedComponents, (c) => isShown(c.instance, sideFilter)),
    [resolvedComponents, sideFilter],
  );
  const stats = useMemo(() => computePowerStats(resolvedComponents, sideFilter), [resolvedComponents, sideFilter]);
  const power = effectiveRange(powerRange, stats.powerMin, stats.powerMax);
  const density = effectiveRange(densityRange, stats.densityMin, stats.densityMax);
  const fills = useMemo(
    () =>
      componentFills(
        resolvedComponents,
        colorMode,
        stats,
        { min: power.min, max: power.max },
        { min: density.min, max: density.max },
      ),
    // The ranges enter by value: a new object with the same ends keeps the fills.
    [resolvedComponents, colorMode, stats, power.min, power.max, density.min, density.max],
  );
  const selectedSet = useMemo(() => new Set(selectedRefDes), [selectedRefDes]);

  frameRef.current = {
    view: viewRef.current,
    size: sizeRef.current,
    scene,
    shown,
    shownCount,
    fills,
    selected: selectedSet,
    outline,
    holes: drillHoles,
  };

  const painterRef = useRef<BoardPainter | null>(null);
  painterRef.current ??= new BoardPainter(() => document.createElement("canvas"));
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const paintRef = useRef<() => void>(() => undefined);

  // Changes arrive far faster than frames while panning; draw once per frame.
  const requestDraw = useCallback(() => {
    if (rafRef.current !== null || typeof requestAnimationFrame !== "function") return;
    rafRef.current = requestAnimationFrame(() => {
      rafRef.current = null;
      paintRef.current();
    });
  }, []);

  const canvasContext = useCallback(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return null;
    const { width, height } = sizeRef.current;
    if (canvas.width !== width) canvas.width = width;
    if (canvas.height !== height) canvas.height = height;
    return contextOf(canvas);
  }, []);

  // A layer still being drawn goes on between frames, in short tasks, while the page waits for its next frame.
  const workRef = useRef<{ port: MessagePort; queued: boolean } | null>(null);
  const frameEndRef = useRef(0);
  const workBetweenFrames = useCallback(() => {
    if (typeof MessageChannel !== "function") return;
    let work = workRef.current;
    if (work === null) {
      const channel = new MessageChannel();
      const state = { port: channel.port2, queued: false };
      channel.port1.onmessage = () => {
        state.queued = false;
        const painter = painterRef.current;
        if (painter === null) return;
        if (painter.work()) {
          // Tasks back to back hold the window's frames off: past a share, the next frame takes the work up again.
          if (performance.now() - frameEndRef.current < BETWEEN_FRAMES_SPAN_MS) {
            state.queued = true;
            state.port.postMessage(null);
          }
          return;
        }
        // Complete: shown at once, in the frame the page makes next, not a frame later.
        if (rafRef.current !== null) {
          cancelAnimationFrame(rafRef.current);
          rafRef.current = null;
        }
        paintRef.current();
      };
      work = workRef.current = state;
    }
    if (work.queued) return;
    work.queued = true;
    work.port.postMessage(null);
  }, []);

  paintRef.current = () => {
    if (timerRef.current !== null) {
      clearTimeout(timerRef.current);
      timerRef.current = null;
    }
    const input = frameRef.current;
    const ctx = canvasContext();
    if (input === null || ctx === null || painterRef.current === null) return;
    const again = painterRef.current.frame(ctx, { ...input, view: viewRef.current, size: sizeRef.current });
    // Marks a canvas whose board is still to be drawn in full (tests and benchmarks wait for it).
    const canvas = canvasRef.current;
    if (canvas !== null) {
      if (again === null) delete canvas.dataset.drawing;
      else canvas.dataset.drawing = "true";
    }
    if (again === 0) {
      frameEndRef.current = performance.now();
      requestDraw();
      workBetweenFrames();
    } else if (again !== null) {
      timerRef.current = setTimeout(() => {
        timerRef.current = null;
        requestDraw();
      }, again);
    }
  };

  /** Draws the whole frame now, replacing any frame still waiting (for images of the view). */
  const drawNow = useCallback(() => {
    if (rafRef.current !== null) {
      cancelAnimationFrame(rafRef.current);
      rafRef.current = null;
    }
    const input = frameRef.current;
    const ctx = canvasContext();
    if (input === null || ctx === null) return;
    drawFrame(ctx, { ...input, view: viewRef.current, size: sizeRef.current });
    // The next frame comes from the layers again.
    painterRef.current?.reset();
  }, [canvasContext]);

  const setView = useCallback(
    (view: View2D) => {
      viewRef.current = view;
      requestDraw();
    },
    [requestDraw],
  );

  /** A view that jumps (fit, focus, the zoom buttons) is drawn anew at once, not after the view rests. */
  const jumpTo = useCallback(
    (view: View2D) => {
      painterRef.current?.settle();
      setView(view);
    },
    [setView],
  );

  /** The container's size as laid out now; the resize observer may not have reported it yet. */
  const measureNow = useCallback(() => {
    const container = containerRef.current;
    if (container === null) return sizeRef.current;
    const size = { width: Math.floor(container.clientWidth), height: Math.floor(container.clientHeight) };
    const old = sizeRef.current;
    if (old.width !== size.width || old.height !== size.height) sizeRef.current = size;
    return sizeRef.current;
  }, []);

  // A fit needs a real size: one asked for before the view has both a width
  // and a height waits for the first size that has them.
  const fit = useCallback(() => {
    const size = measureNow();
    if (size.width === 0 || size.height === 0) {
      fitPending.current = true;
      return;
    }
    fitPending.current = false;
    const p = propsRef.current;
    jumpTo(fitView(p.resolvedComponents, p.boardOutline, size));
  }, [measureNow, jumpTo]);

  // The page draws again on every store change (the cursor readout among
  // them); only a change of what is drawn asks for a frame.
  useEffect(() => {
    requestDraw();
  }, [requestDraw, scene, shown, fills, selectedSet, outline, drillHoles]);

  // Before paint and against the layout of this very render: the render that
  // brings a new board may also move the view (the progress bar goes away).
  useLayoutEffect(() => {
    if (resolvedComponents.length > 0 || boardOutline.length > 0) fit();
  }, [resolvedComponents, boardOutline, fit]);

  useLayoutEffect(() => {
    const container = containerRef.current;
    if (container === null) return;
    const measure = () => {
      const width = Math.floor(container.clientWidth);
      const height = Math.floor(container.clientHeight);
      const old = sizeRef.current;
      if (old.width === width && old.height === height) return;
      sizeRef.current = { width, height };
      // A fit asked for before the view had a size is made with the first one.
      if (fitPending.current && width > 0 && height > 0) fit();
      else requestDraw();
    };
    measure();
    if (typeof ResizeObserver !== "function") return;
    const observer = new ResizeObserver(measure);
    observer.observe(container);
    return () => observer.disconnect();
  }, [fit, requestDraw]);

  // Soon after the view appears, not with it, and a few milliseconds at a time: readying the stamping.
  useEffect(() => {
    let timer = setTimeout(function step() {
      if (painterRef.current?.warmUp(sizeRef.current) === true) timer = setTimeout(step, 0);
    }, WARM_UP_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  useEffect(
    () => () => {
      if (rafRef.current !== null) cancelAnimationFrame(rafRef.current);
      if (timerRef.current !== null) clearTimeout(timerRef.current);
      workRef.current?.port.close();
      setViewerCoords(null);
    },
    [setViewerCoords],
  );

  // The wheel listener must not be passive, or the page would scroll too.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (canvas === null) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const rect = canvas.getBoundingClientRect();
      setView(wheelZoom(viewRef.current, sizeRef.current, e.clientX - rect.left, e.clientY - rect.top, e.deltaY));
    };
    canvas.addEventListener("wheel", onWheel, { passive: false });
    return () => canvas.removeEventListener("wheel", onWheel);
  }, [setView]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isEditableTarget(e.target) || e.ctrlKey || e.metaKey || e.altKey) return;
      const key = e.key.toLowerCase();
      const p = propsRef.current;
      if (key === "v") {
        if (p.selectedComponent !== null) jumpTo(focusComponent(p.selectedComponent, sizeRef.current));
      } else if (key === "f") {
        fit();
      } else if (key === "escape") {
        // The view's own menu is the topmost thing: Escape closes it and keeps the selection.
        if (menuOpenRef.current) {
          e.preventDefault();
          closeMenuRef.current();
        } else if (!escapeClaimed(e)) {
          p.onComponentSelect(null);
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [fit, jumpTo]);

  const localPoint = (e: MouseEvent) => {
    const rect = e.currentTarget.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };

  const onMouseDown = (e: MouseEvent<HTMLCanvasElement>) => {
    const at = localPoint(e);
    if (e.button === 1) {
      e.preventDefault();
      panRef.current = at;
      e.currentTarget.style.cursor = "grabbing";
    } else if (e.button === 0) {
      selectingRef.current = true;
      pressRef.current = at;
      setSelectionRect({ startX: at.x, startY: at.y, endX: at.x, endY: at.y });
    }
  };

  const onMouseMove = (e: MouseEvent<HTMLCanvasElement>) => {
    const at = localPoint(e);
    const size = sizeRef.current;
    if (size.width !== 0 && size.height !== 0) setViewerCoords(toBoard(viewRef.current, size, at.x, at.y));
    const pan = panRef.current;
    if (pan !== null) {
      setView(panBy(viewRef.current, at.x - pan.x, at.y - pan.y));
      panRef.current = at;
    }
    if (selectingRef.current) setSelectionRect((r) => (r === null ? r : { ...r, endX: at.x, endY: at.y }));
  };

  const endPan = (canvas: HTMLCanvasElement) => {
    canvas.style.cursor = "crosshair";
    if (panRef.current === null) return;
    panRef.current = null;
    painterRef.current?.settle();
    requestDraw();
  };

  const onMouseUp = (e: MouseEvent<HTMLCanvasElement>) => {
    if (e.button === 1) {
      endPan(e.currentTarget);
      return;
    }
    if (e.button !== 0 || !selectingRef.current) return;
    selectingRef.current = false;
    setSelectionRect(null);
    const at = localPoint(e);
    const press = pressRef.current;
    const p = propsRef.current;
    const filter = p.sideFilter ?? "all";
    if (isClick(press.x, press.y, at.x, at.y)) {
      const b = toBoard(viewRef.current, sizeRef.current, at.x, at.y);
      p.onComponentSelect(pickComponentAt(p.resolvedComponents, filter, b.x, b.y, viewRef.current.zoom));
      return;
    }
    const box = componentsInBox(
      p.resolvedComponents,
      filter,
      viewRef.current,
      sizeRef.current,
      press.x,
      press.y,
      at.x,
      at.y,
    );
    if (p.onSelectComponents !== undefined) p.onSelectComponents(box.components, box.primary);
    else p.onComponentSelect(box.primary);
  };

  const onMouseLeave = (e: MouseEvent<HTMLCanvasElement>) => {
    endPan(e.currentTarget);
    selectingRef.current = false;
    setSelectionRect(null);
    setViewerCoords(null);
  };

  const onContextMenu = (e: MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const at = localPoint(e);
    const p = propsRef.current;
    const b = toBoard(viewRef.current, sizeRef.current, at.x, at.y);
    const target = pickComponentAt(p.resolvedComponents, p.sideFilter ?? "all", b.x, b.y, viewRef.current.zoom);
    setMenu({
      x: e.clientX,
      y: e.clientY,
      hasSelectedTarget: (p.selectedRefDes ?? NO_REFDES).length > 0,
      targetComponent: target,
    });
  };

  const closeMenu = useCallback(() => setMenu(null), []);
  const menuOpenRef = useRef(false);
  menuOpenRef.current = menu !== null;
  const closeMenuRef = useRef(closeMenu);
  closeMenuRef.current = closeMenu;
  const snapshotHooks = useMemo(
    () => ({
      canvas: () => {
        drawNow();
        return canvasRef.current;
      },
      closeMenu,
    }),
    [drawNow, closeMenu],
  );
  const menuAction = (action: (() => void) | undefined) => () => {
    action?.();
    closeMenu();
  };

  const rect = selectionRect;
  return (
    <div
      ref={containerRef}
      data-testid="pcb-preview-2d"
      className="relative h-full w-full overflow-hidden bg-white"
      onMouseDown={() => {
        if (menu !== null) closeMenu();
      }}
    >
      <canvas
        ref={canvasRef}
        className="absolute top-0 left-0 block"
        style={{ cursor: "crosshair" }}
        onMouseDown={onMouseDown}
        onMouseMove={onMouseMove}
        onMouseUp={onMouseUp}
        onMouseLeave={onMouseLeave}
        onAuxClick={(e) => {
          if (e.button === 1) e.preventDefault();
        }}
        onContextMenu={onContextMenu}
      />
      {rect !== null && (
        <div
          data-testid="selection-rect"
          className="pointer-events-none absolute border border-emerald-500 bg-emerald-400/15"
          style={{
            left: Math.min(rect.startX, rect.endX),
            top: Math.min(rect.startY, rect.endY),
            width: Math.abs(rect.endX - rect.startX),
            height: Math.abs(rect.endY - rect.startY),
          }}
        />
      )}
      <div className="absolute bottom-2 left-2" onMouseDown={(e) => e.stopPropagation()}>
        <ColorModeMenu mode={colorMode} onChange={setColorMode} />
      </div>
      {colorMode !== "side" && (
        // Top left: the top right belongs to the notifications.
        <div className="absolute top-2 left-2" onMouseDown={(e) => e.stopPropagation()}>
          <PowerLegend
            mode={colorMode}
            powerMin={power.min}
            powerMax={power.max}
            powerCount={stats.powerCount}
            densityMin={density.min}
            densityMax={density.max}
            densityCount={stats.densityCount}
            onPowerRangeChange={(min, max) => setPowerRange({ min, max })}
            onDensityRangeChange={(min, max) => setDensityRange({ min, max })}
          />
        </div>
      )}
      <div className="absolute right-2 bottom-2 flex flex-col gap-1">
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Zoom in"
          onClick={() => jumpTo(zoomAboutCentre(viewRef.current, 1.2))}
        >
          <ZoomInIcon />
        </Button>
        <Button
          variant="outline"
          size="icon-sm"
          aria-label="Zoom out"
          onClick={() => jumpTo(zoomAboutCentre(viewRef.current, 1 / 1.2))}
        >
          <ZoomOutIcon />
        </Button>
        <Button variant="outline" size="icon-sm" aria-label="Fit view" onClick={fit}>
          <MaximizeIcon />
        </Button>
      </div>
      {menu !== null && (
        <PreviewContextMenu
          menu={menu}
          onSelectSamePartNumber={menuAction(() => props.onSelectSamePartNumber?.(menu.targetComponent))}
          onActivateSelected={menuAction(props.onActivateSelected)}
          onDeactivateSelected={menuAction(props.onDeactivateSelected)}
          onHideSelected={menuAction(props.onHideSelected)}
          onHideOthersSelected={menuAction(props.onHideOthersSelected)}
          onSaveImage={() => void saveImageAs(snapshotHooks)}
          onCopyImage={() => copyImage(snapshotHooks)}
        />
      )}
    </div>
  );
});
