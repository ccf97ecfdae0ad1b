import { useEffect, useState } from "react";
import { AT_ONCE_LIMIT, type DerivedBoard } from "@/features/board/shownBoard";

/** Runs after the next frame has been drawn; answers a cancel. */
function afterNextFrame(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== "function") {
    timer = setTimeout(run, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/**
 * The shown board as the 2D and 3D views get it. A large new board reaches
 * them a frame after the table lists it, so their own work on it (the scene,
 * the power colours, the fit) takes a turn of its own; until then they show
 * no board, never the previous one. Edits of the board they show, and small
 * boards, reach them at once.
 */
export function useViewBoard(derived: DerivedBoard | null, limit = AT_ONCE_LIMIT): DerivedBoard | null {
  const [staged, setStaged] = useState<DerivedBoard | null>(null);
  const ready = derived === null || derived.rows.length <= limit || staged?.project.board === derived.project.board;
  useEffect(() => {
    if (ready) return;
    return afterNextFrame(() => setStaged(derived));
  }, [ready, derived]);
  return ready ? derived : null;
}
