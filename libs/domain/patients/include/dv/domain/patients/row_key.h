#pragma once
// The record an edit is about and the version the client last saw, sent as
// [id, version].
#include "dv/core/id_version.h"

namespace dv::patients {

using RowKey = IdVersion;

}  // namespace dv::patients
