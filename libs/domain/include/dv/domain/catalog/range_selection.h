#pragma once
// Which reference band of a parameter applies to a patient.
#include <cstdint>
#include <vector>

#include "dv/core/sex.h"
#include "dv/domain/catalog/ref_range.h"

namespace dv::catalog {

// The band that applies to a patient of this sex and age in whole days, or
// nullptr. A band for the patient's sex beats one for every sex; among
// bands of the same kind the narrower age window wins, then the earlier one.
// The pointer refers into `bands`.
const RefRange* pick_reference_range(const std::vector<RefRange>& bands, Sex sex, std::uint32_t age_days);

}  // namespace dv::catalog
