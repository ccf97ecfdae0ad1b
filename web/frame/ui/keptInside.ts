import { useLayoutEffect, useState, type RefObject } from "react";

/** The gap a popup keeps from the window's edges. */
const EDGE = 4;

/**
 * Where a popup of `size` opened at the pointer (`x`, `y`) stands so that it
 * lies wholly inside a window of `room`: moved left or up by what would run
 * out, never past the window's top-left corner.
 */
export function keptInside(
  x: number,
  y: number,
  size: { width: number; height: number },
  room: { width: number; height: number },
): { x: number; y: number } {
  const fit = (at: number, extent: number, limit: number) => Math.max(EDGE, Math.min(at, limit - extent - EDGE));
  return { x: fit(x, size.width, room.width), y: fit(y, size.height, room.height) };
}

/**
 * The place of a fixed popup opened at (`x`, `y`), measured once it is laid
 * out and before it is painted, so it never shows cut by the window's edge.
 */
export function useKeptInside(ref: RefObject<HTMLElement | null>, x: number, y: number): { left: number; top: number } {
  const [at, setAt] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const { width, height } = element.getBoundingClientRect();
    const p = keptInside(x, y, { width, height }, { width: window.innerWidth, height: window.innerHeight });
    setAt((old) => (old.left === p.x && old.top === p.y ? old : { left: p.x, top: p.y }));
  }, [ref, x, y]);
  return at;
}
