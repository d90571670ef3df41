/*
 * Lets an action through only when the actor's row in the database, read at that moment, marks the
 * owner; the text of action completes the refusal message.
 */
#include "dv/app/auth/owner.h"

#include "dv/app/auth/user_store.h"

namespace dv::auth {

Result<void> require_owner(app::AppCore& app, const Actor& actor, std::string_view action) {
  bool owner = false;
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    owner = DV_TRY(get_user(g, actor.user_id)).is_owner;
  }
  if (!owner) return std::unexpected(ApiError::forbidden("Only the owner can " + std::string(action)));
  return {};
}

}  // namespace dv::auth
