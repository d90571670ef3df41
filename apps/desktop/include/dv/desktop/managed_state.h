#pragma once
// The one record the shell keeps for the commands: the log path and the
// program's own folders, fixed before boot so that logging and the check of
// files the user names work when boot fails, and the outcome of boot.
#include <filesystem>
#include <memory>
#include <variant>

#include "dv/core/api_error.h"
#include "dv/platform/save_target.h"

namespace dv::desktop {

struct AppState;

struct ManagedState {
  std::filesystem::path log_path;
  std::variant<std::shared_ptr<AppState>, ApiError> boot;
  // For the commands without state (save_pdf); the others ask the AppState.
  platform::OwnFolders own_folders{};

  // The booted state, or nullptr after a failed boot.
  std::shared_ptr<AppState> app() const {
    const auto* app = std::get_if<std::shared_ptr<AppState>>(&boot);
    return app ? *app : nullptr;
  }
  const ApiError* boot_error() const { return std::get_if<ApiError>(&boot); }
};

}  // namespace dv::desktop
