#pragma once
// The commands of exports, support and signed updates: the CSV files, the
// owner's full-data export, the support summary and file, the support page,
// and update packages with the installer's launch.
#include <cstdint>
#include <string>

#include "dv/app/exports/full_export.h"
#include "dv/app/support/support_info.h"
#include "dv/app/updates/update_package.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// CSV files; each answers null.
Result<void> save_csv(AppState& app, std::string token, std::string path, std::string contents);
Result<void> export_orders_csv(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                               std::string dest);
Result<void> export_collection_csv(AppState& app, std::string token, std::string day, std::uint32_t days,
                                   std::string dest);

// The owner's password-protected export of every record.
Result<exports::ExportReply> export_all_data(AppState& app, std::string token, std::string password,
                                             std::string dest);

// The support summary, and the same written to a file.
Result<support::SupportInfo> support_check(AppState& app, std::string token);
Result<support::SupportInfo> support_bundle(AppState& app, std::string token, std::string dest);
// Opens the maker's support page; needs no state and no session.
Result<void> open_support(const CommandEnv& env);

// Checks an update package and writes its installer into the updates folder.
Result<updates::PreparedUpdate> prepare_update(AppState& app, std::string token, std::string path);
// Opens a prepared installer, takes the forced backup and asks the shell to
// end the program with exit code 0. Never logs its errors.
Result<void> run_installer(const CommandEnv& env, std::string token, std::string installer_path);

}  // namespace dv::desktop
