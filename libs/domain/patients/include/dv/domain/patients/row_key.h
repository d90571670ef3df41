#pragma once
// The record an edit is about and the version the client last saw.
#include <cstdint>

#include "dv/core/uuid.h"

namespace dv::patients {

struct RowKey {
  Uuid id;
  std::int64_t version = 0;

  bool operator==(const RowKey&) const = default;
};

}  // namespace dv::patients
