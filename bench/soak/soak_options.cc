#include "soak_options.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace dv::soak {
namespace {

constexpr const char* kUsage =
    "usage: dv_soak [--kills N] [--seed S] [--threads T] [--max-run-ms MS] [--work DIR] [--cache DIR]\n"
    "               [--program PATH] [--datagen PATH] [--keep]\n";

template <class T>
bool number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SoakOptions> parse_options(int argc, char** argv, std::string& error) {
  SoakOptions o;
  o.program = DV_PROGRAM_PATH;
  o.datagen = DV_DATAGEN_PATH;
  o.cache = DV_SOAK_CACHE;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--keep") {
      o.keep = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = kUsage;
      return std::nullopt;
    }
    std::string_view value = argv[++i];
    bool ok = true;
    if (name == "--kills") ok = number(value, o.kills) && o.kills >= 0;
    else if (name == "--seed") ok = number(value, o.seed);
    else if (name == "--threads") ok = number(value, o.threads) && o.threads > 0;
    else if (name == "--max-run-ms") ok = number(value, o.max_run_ms) && o.max_run_ms > 0;
    else if (name == "--work") o.work = value;
    else if (name == "--cache") o.cache = value;
    else if (name == "--program") o.program = value;
    else if (name == "--datagen") o.datagen = value;
    else ok = false;
    if (!ok) {
      error = "bad option " + std::string(name) + " " + std::string(value) + "\n" + kUsage;
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace dv::soak
