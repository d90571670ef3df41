#pragma once
// Who acts in a command: the writer identity the row writers stamp (the
// installation and the user), and the user's roles for the grant checks.
#include <vector>

#include "dv/app/app_core.h"
#include "dv/core/uuid.h"
#include "dv/domain/auth/role.h"
#include "dv/storage/writer_identity.h"

namespace dv::auth {

struct Actor {
  storage::WriterIdentity writer;  // its user is user_id
  Uuid user_id;
  Role role = Role::reception;
  std::vector<Role> extra_roles;
};

// A fresh copy of the system actor (the installation, no user), for work done
// outside any session: first-run setup, the phone reset, analyzer intake.
storage::WriterIdentity clone_device_identity(const app::AppCore& app);

// The actor of a session's entry.
Actor actor_of(const app::AppCore& app, const SessionEntry& entry);

// An admin by role or by extra role.
bool is_admin(const Actor& actor);

}  // namespace dv::auth
