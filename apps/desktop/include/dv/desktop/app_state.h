#pragma once
// The shared state of the running system, created once by boot and shared by
// reference counting: the ManagedState and every running command hold it,
// the automatic-backup thread only weakly. Never changed as a whole after
// boot; each field that changes has its own lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dv/app/analyzers/link_registry.h"
#include "dv/app/app_core.h"
#include "dv/app/updates/signed_file.h"
#include "dv/desktop/start_check.h"
#include "dv/platform/opener.h"

namespace dv::desktop {

// The services' part (data folder, secrets, backup cost, system actor,
// database, sessions, pending admin reset) comes from app::AppCore.
struct AppState : app::AppCore, std::enable_shared_from_this<AppState> {
  AppState(std::filesystem::path data_dir, std::unique_ptr<storage::SecretStore> secrets, db::Connection live,
           platform::Opener opener, const Clock& clock = system_clock());

  std::string identifier;
  std::string app_version;
  // Opens links and prepared installers (the updates folder).
  platform::Opener opener;
  // The running analyzers join here with their subsystem.

  // The maker's Ed25519 public keys that update packages must be signed
  // with, tried in order; the build's setting, replaced by tests.
  std::vector<updates::TrustedKey> update_keys;
  // The forced backup taken when an update's installer is launched: the
  // exit routine's backup step.
  std::function<Result<void>(AppState&)> installer_backup;
  // The start's integrity check: passed when boot checked the file itself,
  // else running beside the program until it ends (setup_hook).
  std::shared_ptr<StartCheck> start_check = std::make_shared<StartCheck>();
  // The running analyzer links. Declared after everything their sinks use
  // and destroyed first, so every worker is joined while the database lives.
  app::Guarded<analyzers::AnalyzerRegistry> analyzers{std::string(analyzers::kRegistryPoisoned)};
};

}  // namespace dv::desktop
