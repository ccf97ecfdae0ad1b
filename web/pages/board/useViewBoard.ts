import { useEffect, useState } from "react";
import { AT_ONCE_LIMIT, type DerivedBoard } from "@/features/board/shownBoard";
import type { ResolvedComponent } from "@/features/board/model";
import { sceneBuilder } from "@/features/preview/render2d";
import { afterFrame } from "@/frame/turns";

/** How long one turn of readying a large board for the views may run (ms). */
const PREPARE_SLICE_MS = 40;
/** A last slice longer than this (ms) leaves the hand-over to the views to the next frame. */
const HAND_OVER_AFTER_MS = 10;

/**
 * The shown board as the 2D and 3D views get it. A large new board reaches
 * them once the 2D view's scene of `components` (what the views will list)
 * is built, a slice per frame after the table lists it, so their own work
 * on it takes turns of its own; until then they show no board, never the
 * previous one. Edits of the board they show, and small boards, reach them
 * at once.
 */
export function useViewBoard(
  derived: DerivedBoard | null,
  components: readonly ResolvedComponent[] | null = null,
  limit = AT_ONCE_LIMIT,
): DerivedBoard | null {
  const [staged, setStaged] = useState<DerivedBoard | null>(null);
  const ready = derived === null || derived.rows.length <= limit || staged?.project.board === derived.project.board;
  useEffect(() => {
    if (ready) return;
    const builder = components === null ? null : sceneBuilder(components);
    let cancel = () => {};
    const handOver = () => setStaged(derived);
    const slice = () => {
      const start = performance.now();
      if (builder !== null && !builder.step(start + PREPARE_SLICE_MS, () => performance.now())) {
        cancel = afterFrame(slice);
        return;
      }
      // The views' render on the new board is long work of its own: after a
      // long last slice it waits for a frame rather than follow in one go.
      if (performance.now() - start > HAND_OVER_AFTER_MS) cancel = afterFrame(handOver);
      else handOver();
    };
    cancel = afterFrame(slice);
    return () => cancel();
  }, [ready, derived, components]);
  return ready ? derived : null;
}
