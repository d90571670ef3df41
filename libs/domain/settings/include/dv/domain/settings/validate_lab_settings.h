#pragma once
// The checks a record passes before it is saved: a fixed sequence of range
// and value-list tests, of which only the first failure is answered. Nothing
// is changed by them (lab_name is tested trimmed but kept as given).
#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/domain/settings/lab_settings.h"

namespace dv::settings {

// Nothing, or Validation with the sentence of the first failed test.
Result<void> validate_lab_settings(const LabSettings& s);

}  // namespace dv::settings
