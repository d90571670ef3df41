#pragma once
// The support summary: versions, platform, the database's integrity, the
// audit trail's hash chain, the last backup and the row counts of the main
// tables. support_bundle writes it as a readable JSON file for the maker's
// support service.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/exports/full_export.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::support {

// The platform this build runs on.
inline constexpr std::string_view kSupportOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kSupportArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kSupportArch = "aarch64";
#else
inline constexpr std::string_view kSupportArch = "unknown";
#endif

struct SupportInfo {
  std::string app_version;
  std::string os{kSupportOs};
  std::string arch{kSupportArch};
  std::int64_t schema_version = 0;
  bool integrity_ok = false;
  std::optional<std::string> integrity_error;
  bool audit_chain_ok = false;
  std::vector<std::pair<std::string, std::int64_t>> counts;
  std::optional<std::string> last_backup_at;
  std::int64_t generated_at = 0;
};

// Compact, keys in field order.
constexpr auto declare_record(record::Of<SupportInfo>) {
  using namespace record::fields;
  using record::codec::Optional;
  using record::codec::Text;
  return record::table<SupportInfo>(
      "SupportInfo", text("app_version", &SupportInfo::app_version), text("os", &SupportInfo::os),
      text("arch", &SupportInfo::arch), integer("schema_version", &SupportInfo::schema_version),
      boolean("integrity_ok", &SupportInfo::integrity_ok),
      field<Optional<Text>>("integrity_error", &SupportInfo::integrity_error),
      boolean("audit_chain_ok", &SupportInfo::audit_chain_ok),
      field<exports::TableCountsCodec>("counts", &SupportInfo::counts),
      field<Optional<Text>>("last_backup_at", &SupportInfo::last_backup_at),
      time_ms("generated_at", &SupportInfo::generated_at));
}
using record::write_json;
// Two spaces per level, ": " between key and value, every member and
// element on its own line, no line feed at the end.
std::string support_info_pretty(const SupportInfo& s);

// The fourteen counted tables, in order.
const std::vector<std::string_view>& support_count_tables();

// Everything in one read transaction on a snapshot connection, so the
// counts, the chain and the integrity see one state while the database lock
// stays free. An integrity failure is a finding in the record, never an
// error.
Result<SupportInfo> run_support_check(app::AppCore& app, std::string_view app_version);

// settings_manage, then run_support_check.
Result<SupportInfo> support_check(app::AppCore& app, std::string_view app_version, std::string_view token);

// The check, the path guard, the "support.bundle" audit entry, then the file
// through a temporary name and a rename; Validation "Could not save: {}"
// when it cannot be written there. The support_bundle command's body, behind
// settings_manage in its row.
Result<SupportInfo> support_bundle(app::AppCore& app, std::string_view app_version, const auth::Actor& actor,
                                   std::string_view dest);
// settings_manage, then the same.
Result<SupportInfo> support_bundle(app::AppCore& app, std::string_view app_version, std::string_view token,
                                   std::string_view dest);

}  // namespace dv::support
