#pragma once
// The commands of the application shell itself.
#include <optional>
#include <string>

#include "dv/core/record/json.h"
#include "dv/desktop/command.h"

namespace dv::desktop {

struct AppState;

// What the sign-in screen needs before anyone signs in.
struct BootStatus {
  bool needs_setup = false;  // no live user yet
  std::string lab_name;      // empty while no settings are stored
  std::string app_version;
};

constexpr auto declare_record(record::Of<BootStatus>) {
  using namespace record::fields;
  return record::table<BootStatus>("BootStatus", boolean("needs_setup", &BootStatus::needs_setup),
                                   text("lab_name", &BootStatus::lab_name),
                                   text("app_version", &BootStatus::app_version));
}

// The error record every command fails with, {"code":…,"message":…}, as
// the boot error is answered.
struct ErrorReply {
  std::string code;  // as the front end receives it ("not_found")
  std::string message;
};

constexpr auto declare_record(record::Of<ErrorReply>) {
  using namespace record::fields;
  return record::table<ErrorReply>("ApiError", text("code", &ErrorReply::code),
                                   text("message", &ErrorReply::message));
}

// null after a good boot, else the boot error record.
struct BootError {
  std::optional<ErrorReply> error;
};
using BootErrorJson = record::codec::Optional<record::codec::Record<ErrorReply>>;
void write_json(json::Writer& w, const BootError& b);

Result<BootStatus> boot_status(AppState& app);
Result<BootError> boot_error(const ManagedState& managed);
// Ends the event loop for a restart; never answers.
NoAnswer restart_app(const CommandEnv& env);
// "ui: " and the front end's report with each line feed as " | ".
Result<void> client_log(const ManagedState& managed, std::string message);
// Refuses every call.
Result<void> seed_demo(AppState& app, std::string token);

}  // namespace dv::desktop

namespace dv::record {
template <>
struct Ts<desktop::BootError> {
  static std::string type(TsSink& s) { return desktop::BootErrorJson::ts(s); }
};
}  // namespace dv::record
