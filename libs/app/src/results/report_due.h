#pragma once
// The one place the result commands issue a report version that their
// committed work made due. Called without the database lock held.
#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"
#include "dv/core/uuid.h"

namespace dv::results {

Result<void> issue_due_report(app::AppCore& app, const auth::Actor& actor, const Uuid& order_id);

}  // namespace dv::results
