#pragma once
// The lab's owner: the one account that may add, demote, deactivate or
// remove admins, reset an admin's password and hand ownership over.
#include <string_view>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/core/result.h"

namespace dv::auth {

// Reads the acting user afresh (taking and releasing the database lock, so
// the caller must not hold it); Forbidden "Only the owner can " and the
// action unless that user is the owner.
Result<void> require_owner(app::AppCore& app, const Actor& actor, std::string_view action);

}  // namespace dv::auth
