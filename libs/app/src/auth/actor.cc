/*
 * Builds the identity under which a session's changes are written: a copy of the installation's
 * with the user replaced, so app.identity itself stays as it is. Admin standing may come from the
 * main role or an extra one.
 */
#include "dv/app/auth/actor.h"

#include <algorithm>

namespace dv::auth {

storage::WriterIdentity clone_device_identity(const app::AppCore& app) {
  storage::WriterIdentity copy = app.identity;
  copy.user_id.reset();
  return copy;
}

Actor actor_of(const app::AppCore& app, const SessionEntry& entry) {
  storage::WriterIdentity writer = clone_device_identity(app);
  writer.user_id = entry.user_id;
  return Actor{std::move(writer), entry.user_id, entry.role, entry.extra_roles};
}

bool is_admin(const Actor& actor) {
  return actor.role == Role::admin || std::ranges::find(actor.extra_roles, Role::admin) != actor.extra_roles.end();
}

}  // namespace dv::auth
