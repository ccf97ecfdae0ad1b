#pragma once

// Reads a STEP file with OpenCASCADE's own reader, every setting left at its
// default, and reports what a CAD tool built on it would find.

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace corvadel::testing::step {

struct ReadSolid {
  std::string name;  // the name of its STEP entity, as the reader decoded it
  bool valid = false;
  bool closed = false;
  double volume = 0.0;
  std::array<double, 3> min{}, max{};
  bool has_colour = false;
  std::array<double, 3> colour{};  // sRGB
};

struct ReadBack {
  bool read = false;
  bool transferred = false;
  int free_shapes = 0;
  std::string product_name;
  std::vector<ReadSolid> solids;      // in the order of the file's representation
  std::vector<std::string> messages;  // the reader's warnings and failures, fix-ups included
};

ReadBack read_with_occt(const std::filesystem::path& file);

}  // namespace corvadel::testing::step
