#pragma once

#include <cstddef>
#include <vector>

#include "core/result.h"
#include "step_export/modeller/shape.h"
#include "step_export/payload.h"

namespace corvadel::step_export {

// The board thickness to build with: `thicknessMm` when finite and above
// 1e-9, else 1.6 (the pages' assumed thickness, beside their other thickness
// rules in web/features/board/thickness.ts).
double board_thickness(const PcbBoard& board);

// The first loop whose first point has id 0; failing that the loop of largest
// area (loop_area: arcs and circles count), the later one on a tie.
std::size_t select_outer_outline_index(const std::vector<std::vector<BoardOutlinePoint>>& loops);

// The plate: outline and cut-outs pierced by the holes, from z = 0 up to the thickness.
Result<Solid> build_board_solid(const PcbBoard& board);

}  // namespace corvadel::step_export
