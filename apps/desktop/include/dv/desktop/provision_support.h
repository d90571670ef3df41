#pragma once
// The install-time option that gives this computer its support identifier
// and support secret for the phone reset of an admin password. They come on
// standard input, never on the command line (where other users could read
// them), and go only into the secret store.
#include <iosfwd>
#include <string_view>

#include "dv/storage/secret_store.h"

namespace dv::desktop {

inline constexpr std::string_view kProvisionSupportOption = "--provision-support";

// Reads the identifier, then the secret, one per line (a trailing carriage
// return is dropped), and stores them as "support-id" and "support-secret".
// 0 when both are stored; otherwise the reason goes to err and the answer is
// 1, and nothing is stored when either line is missing or empty.
int provision_support(std::istream& in, std::ostream& err, storage::SecretStore& secrets);

}  // namespace dv::desktop
