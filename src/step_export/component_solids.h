#pragma once

#include <string>
#include <utility>
#include <vector>

#include "step_export/modeller/shape.h"
#include "step_export/payload.h"

namespace corvadel::step_export {

struct PlacedComponent {
  const std::string* key;
  const ComponentInstance* instance;
  const PartDefinition* part;
};

// The components that get a solid, in export order: keys compared with the
// letters A to Z taken as a to z (keys equal that way keep their byte order);
// an instance whose part is missing is left out.
std::vector<PlacedComponent> components_in_export_order(const ProjectPayload& payload);

// The fallback body: a box of the part's length and width (2 mm where not
// given), `height` high, centred on the part origin.
Solid build_box_solid(const PartDefinition& part, double height);

// One component's body from its footprint outline (else the box), placed on
// the board of thickness `board_thickness`.
Solid build_component_solid(const ComponentInstance& instance, const PartDefinition& part, double board_thickness);

// Every component's solid and name, in export order.
std::pair<std::vector<Solid>, std::vector<std::string>> build_component_solids(const ProjectPayload& payload,
                                                                               double board_thickness);

}  // namespace corvadel::step_export
