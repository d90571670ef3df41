#pragma once
// The one record the shell keeps for the commands: the log path and the
// program's own folders, fixed before boot so that logging and the check of
// files the user names work when boot fails, and the outcome of boot.
//
// A boot that succeeded can still fail once afterwards: when the start's
// integrity check finds the file damaged, boot_error() answers that finding
// from then on, for the rest of the process.
#include <filesystem>
#include <memory>
#include <thread>
#include <variant>

#include "dv/core/api_error.h"
#include "dv/desktop/start_check.h"
#include "dv/platform/save_target.h"

namespace dv::desktop {

struct AppState;

struct ManagedState {
  std::filesystem::path log_path;
  std::variant<std::shared_ptr<AppState>, ApiError> boot;
  // For the commands without state (save_pdf); the others ask the AppState.
  platform::OwnFolders own_folders{};
  // The start's integrity check, when one runs beside the program; its
  // thread is joined (cut short) when this record goes, which only tests
  // ever see.
  std::shared_ptr<const StartCheck> start_check{};
  std::shared_ptr<std::jthread> start_check_thread{};

  // The booted state, or nullptr after a failed boot. After a finding of
  // the start check it is still the state (running commands hold it), but
  // boot_error() is what the commands answer.
  std::shared_ptr<AppState> app() const {
    const auto* app = std::get_if<std::shared_ptr<AppState>>(&boot);
    return app ? *app : nullptr;
  }
  const ApiError* boot_error() const {
    if (const auto* e = std::get_if<ApiError>(&boot)) return e;
    return start_check ? start_check->finding() : nullptr;
  }
};

}  // namespace dv::desktop
