#pragma once
// Who writes: the installation's identity and, inside a session, the user.
#include <optional>
#include <string>

#include "dv/core/uuid.h"

namespace dv::storage {

// The installation's fixed identity, kept in meta; each a UUIDv7 text.
struct DeviceIdentity {
  std::string org_id;
  std::string branch_id;
  std::string device_id;

  bool operator==(const DeviceIdentity&) const = default;
};

// What the row writers stamp into a row: the installation and the acting
// user, none for a write of the system itself. The session's Actor carries
// one of these.
struct WriterIdentity {
  std::string org_id;
  std::string branch_id;
  std::string device_id;
  std::optional<Uuid> user_id;

  // The system's own writer (no user), or a user's.
  static WriterIdentity of(const DeviceIdentity& d, std::optional<Uuid> user = std::nullopt) {
    return {d.org_id, d.branch_id, d.device_id, user};
  }
  bool operator==(const WriterIdentity&) const = default;
};

}  // namespace dv::storage
