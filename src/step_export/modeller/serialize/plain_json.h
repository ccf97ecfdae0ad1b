#pragma once

// The plain-data form of a solid and its JSON text.
//
// {"vertices":[x,y,z, ...],
//  "edges":[[start,end,0, ox,oy,oz, dx,dy,dz], [start,end,1, cx,cy,cz, ax,ay,az, rx,ry,rz, radius], ...],
//  "uses":[2*edge + (reversed ? 1 : 0), ...],
//  "loops":[first_use,use_count, ...],
//  "faces":[[0,same_sense,first_loop,loop_count, ox,oy,oz, nx,ny,nz, rx,ry,rz],
//           [1,same_sense,first_loop,loop_count, ox,oy,oz, ax,ay,az, rx,ry,rz, radius], ...]}
// Kind 0 is a line or a plane, kind 1 a circle or a cylinder. Numbers are
// written in their shortest form that reads back to the same double.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "step_export/modeller/shape.h"

namespace corvadel::step_export {

// A copy of the solid with shared vertices and edges written once (the solid
// keeps them that way already).
Solid plain_data_form(const Solid& solid);

// Appends the JSON text of `plain` to `out`; refuses numbers JSON cannot hold.
Result<void> write_plain_json(const Solid& plain, std::string& out);

// Reads the text of write_plain_json back into an equal solid.
Result<Solid> read_plain_json(std::string_view text);

// Turns `s` in place into what read_plain_json(write_plain_json(s)) gives back,
// without making the text: every negative zero becomes a zero. On failure the
// message is the one writing (`writing`) or reading back would have given.
struct PlainPassFailure {
  bool writing = false;
  std::string message;
};
std::optional<PlainPassFailure> pass_plain_data(Solid& s);

}  // namespace corvadel::step_export
