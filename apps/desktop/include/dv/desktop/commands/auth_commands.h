#pragma once
// The audit log's order activity, which loads the order first. The sign-in,
// user and setup commands run their services' bodies from the table
// (dv/app/auth, dv/app/setup).
#include <string>

#include "dv/app/audit/audit_reading.h"
#include "dv/core/uuid.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// The audit log: the activity of one order (audit_search and audit_people
// are the audit services, dv/app/audit/audit_reading.h).

}  // namespace dv::desktop
