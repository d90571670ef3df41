#pragma once
// The owner's export of every record of the lab into one password-protected
// ".tkexport" file: twenty tables as one JSON document, gzip-compressed and
// sealed with AES-256-GCM under an Argon2id key of a password typed for the
// export alone. The layout is written down in
// docs/export-and-update-formats.md.
//
// The document is streamed from one read transaction of the snapshot
// connection (no database lock held): the row counts are read first, then
// the rows go table by table through gzip and the cipher into a temporary file
// beside the destination, which is flushed and renamed into place only when
// complete; so memory stays small whatever the size of the lab's data, and a
// failed export leaves no file behind.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dv/app/app_core.h"
#include "dv/app/auth/actor.h"
#include "dv/app/backup/byte_count.h"
#include "dv/core/record/json.h"
#include "dv/core/result.h"

namespace dv::exports {

inline constexpr std::string_view kExportMagic = "TKEXPORT";
inline constexpr std::string_view kExportFormat = "teskora-export";
inline constexpr std::int64_t kExportFormatVersion = 1;

// One exported table: its name, whether the nine standard row columns come
// first, and its own columns in dump order.
struct ExportTable {
  std::string_view name;
  bool standard;
  std::vector<std::string_view> own_columns;
};

// The twenty tables in the order of the counts (the document lists them
// sorted by name).
const std::vector<ExportTable>& export_tables();
// The nine standard columns then the table's own.
std::vector<std::string_view> export_columns(const ExportTable& t);

// What the export leaves out on purpose: a whole table (no column) or one
// column of an exported table. Every column of the schema is either exported
// or named here (export_schema_test holds them to it), so a new column cannot
// drop out of the export unnoticed.
struct ExportExclusion {
  std::string_view table;
  std::string_view column;  // empty: the whole table
};
const std::vector<ExportExclusion>& export_exclusions();

using TableCounts = std::vector<std::pair<std::string, std::int64_t>>;
// Each table's name and row count as a two-element array.
using TableCountsCodec = record::codec::List<record::codec::Pair<record::codec::Text, record::codec::Integer>>;

struct ExportReply {
  std::string file;
  std::uint64_t bytes = 0;
  std::int64_t format_version = kExportFormatVersion;
  TableCounts counts;
  std::int64_t exported_at = 0;
};

constexpr auto declare_record(record::Of<ExportReply>) {
  using namespace record::fields;
  return record::table<ExportReply>("ExportReply", text("file", &ExportReply::file),
                                    field<backup::ByteCount>("bytes", &ExportReply::bytes),
                                    integer("format_version", &ExportReply::format_version),
                                    field<TableCountsCodec>("counts", &ExportReply::counts),
                                    time_ms("exported_at", &ExportReply::exported_at));
}
using record::write_json;

// The owner ("Only the owner can download all the lab's data"), then a
// password of at least 8 characters, then the path guard; then the file, and
// the "export.all" audit entry once it is in place. The export_all_data
// command's body, behind backup_manage in its row.
Result<ExportReply> export_all_data(app::AppCore& app, std::string_view app_version, const auth::Actor& actor,
                                    std::string_view password, std::string_view dest);
// backup_manage, then the same.
Result<ExportReply> run_export_all_data(app::AppCore& app, std::string_view app_version, std::string_view token,
                                        std::string_view password, std::string_view dest);

}  // namespace dv::exports
