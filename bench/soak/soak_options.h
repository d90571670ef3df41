#pragma once
// What one soak run is asked to do, from its command line.
#include <cstdint>
#include <filesystem>
#include <string>

namespace dv::soak {

struct SoakOptions {
  int kills = 20;
  std::uint64_t seed = 1;
  int threads = 4;
  int max_run_ms = 1500;           // the longest a program runs before it is killed
  std::filesystem::path work;      // the run's folders; a fresh temporary one when empty
  std::filesystem::path cache;     // where the generated lab is kept between runs
  std::filesystem::path program;   // the built program
  std::filesystem::path datagen;   // the built data generator
  bool keep = false;               // keep the work folder afterwards
};

// The options; --help, an unknown option or a bad value ends the process
// (0 for --help, 2 otherwise) after printing the help.
SoakOptions parse_options(int argc, char** argv);

}  // namespace dv::soak
