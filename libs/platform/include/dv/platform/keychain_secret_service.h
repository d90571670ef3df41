#pragma once
// The key store of the desktop session: the freedesktop Secret Service
// (GNOME Keyring, KWallet, KeePassXC …) through libsecret. Items carry the
// attributes "service" and "account" and live in the default collection.
#include <chrono>
#include <memory>

#include "dv/platform/keychain.h"

namespace dv::platform {

std::unique_ptr<Keychain> make_secret_service_keychain();

enum class ProbeMode {
  // Only a Secret Service that already holds its name counts.
  Running,
  // The bus may start one it knows how to start (D-Bus activation).
  StartIfActivatable,
};

// True when the session bus answers within the timeout and a Secret Service
// holds its name on it (in StartIfActivatable mode, once the bus has started
// it). Never starts a bus, never waits longer than the timeout; no session
// bus at all answers false at once.
bool secret_service_available(std::chrono::milliseconds timeout, ProbeMode mode = ProbeMode::Running);

}  // namespace dv::platform
