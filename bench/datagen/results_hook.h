#pragma once
// The results work on generated orders, through the program's own routines
// inside the generator's day: values typed for every row (about 8 % outside
// the reference band), formulas computed, about half the orders verified by
// the pathologist, a report version with its real snapshot, and about 3 %
// amended later with a second version.
#include <cstdint>

#include "generator.h"

namespace dv::datagen {

struct ResultsShape {
  unsigned flagged_per_mille = 80;
  unsigned verified_per_mille = 500;
  unsigned amended_per_mille = 30;
};

// The hook draws from its own seeded sequence, so the same seed gives the
// same values.
Hooks results_hooks(std::uint64_t seed, ResultsShape shape = {});

}  // namespace dv::datagen
