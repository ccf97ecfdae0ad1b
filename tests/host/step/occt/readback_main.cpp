// Prints what OpenCASCADE reads from one STEP file, as JSON on standard output.
#include <iostream>
#include <nlohmann/json.hpp>

#include "occt/occt_step_reader.h"

// A wrong argument count exits with 2, keeping it apart from a failed read.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvadel_step_readback <file.step>\n";
    return 2;
  }
  const auto read = corvadel::testing::step::read_with_occt(argv[1]);
  nlohmann::json solids = nlohmann::json::array();
  // Colour is read but not printed; each solid reports only its name, validity, closure, volume
  // and box.
  for (const auto& s : read.solids)
    solids.push_back({{"name", s.name},
                      {"valid", s.valid},
                      {"closed", s.closed},
                      {"volume", s.volume},
                      {"min", s.min},
                      {"max", s.max}});
  nlohmann::json out = {{"read", read.read},
                        {"transferred", read.transferred},
                        {"productName", read.product_name},
                        {"solids", solids},
                        {"messages", read.messages}};
  std::cout << out.dump() << "\n";
  // The exit code depends only on reading and transfer. Messages and solid checks never change it.
  return read.read && read.transferred ? 0 : 1;
}
