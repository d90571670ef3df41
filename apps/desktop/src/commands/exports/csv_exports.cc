/*
 * Forwards three CSV writes to the exports module, each with the caller's token and a target path,
 * neither of which is checked here.
 */
#include "dv/app/exports/csv_exports.h"
#include "dv/desktop/app_state.h"
#include "dv/desktop/commands/exports_commands.h"

namespace dv::desktop {

// The contents come ready-made from the caller; the two exports below send only filters.
Result<void> save_csv(AppState& app, std::string token, std::string path, std::string contents) {
  return exports::run_save_csv(app, token, path, contents);
}

Result<void> export_orders_csv(AppState& app, std::string token, std::string day, std::uint32_t days, std::string q,
                               std::string dest) {
  return exports::run_export_orders_csv(app, token, day, days, q, dest);
}

// Takes a day range but, unlike the orders export, no search text.
Result<void> export_collection_csv(AppState& app, std::string token, std::string day, std::uint32_t days,
                                   std::string dest) {
  return exports::run_export_collection_csv(app, token, day, days, dest);
}

}  // namespace dv::desktop
