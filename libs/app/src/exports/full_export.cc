/*
 * Exports the lab's tables as one password-protected file: a readable header, then a JSON document
 * that is compressed and encrypted while the rows are read. export_all_data checks owner, password
 * and destination, derives the key, writes the header and starts the sealed stream. Inside one
 * snapshot, read_facts gathers counts and settings, and stream_document sends the rows through
 * DocumentStream. The stream is then finished, the export is recorded in the audit log, and only
 * after that is the file put in place; this order must stay.
 */
#include "dv/app/exports/full_export.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "dv/app/auth/owner.h"
#include "dv/app/auth/session_check.h"
#include "dv/app/exports/sql_answer.h"
#include "dv/app/crypto/kdf.h"
#include "dv/app/exports/sealed_gzip_writer.h"
#include "dv/core/codec.h"
#include "dv/core/crypto_error.h"
#include "dv/core/json/reader.h"
#include "dv/core/random.h"
#include "dv/core/unicode.h"
#include "dv/platform/save_target.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/record_rows.h"
#include "dv/storage/migrations.h"
#include "dv/storage/transaction.h"

namespace dv::exports {
namespace {

// DocumentStream hands on its text once this much has gathered. The check runs after a whole row,
// so the buffer can exceed the limit by about one row's size.
constexpr std::size_t kFlushAt = 64 * 1024;

ApiError save_failure(std::string_view reason) {
  return ApiError::validation("Could not save the export file: " + std::string(reason));
}

// A write error reads like the other save failures, such as one from opening the file, while a
// gzip error leaves the switch and becomes an internal error.
ApiError seal_failure(const SealError& e) {
  switch (e.kind) {
    case SealError::Kind::Write: return save_failure(e.text);
    case SealError::Kind::Cipher: return crypto_error_to_api(CryptoError::bad_key());
    case SealError::Kind::Gzip: break;
  }
  return ApiError::internal(e.text);
}

// What the document says besides the tables, read under the same hold of
// the lock as the rows.
struct DocumentFacts {
  std::array<std::optional<std::string>, 3> install;  // branch_id, device_id, org_id
  std::optional<std::string> settings;               // sorted compact JSON
  std::int64_t schema_version = 0;
  TableCounts counts;                                 // list order
};

// A meta row's value.
struct MetaValue {
  std::string value;
};

constexpr auto declare_record(record::Of<MetaValue>) {
  using namespace record::fields;
  return record::table<MetaValue>("MetaValue", text("value", &MetaValue::value));
}

// Gives nullopt when the key has no row, which is not an error; the document then carries null in
// that place.
Result<std::optional<std::string>> meta_value(db::Connection& conn, std::string_view key) {
  auto st = DV_TRY(sql_answer(conn.prepare("SELECT value FROM meta WHERE key = ?1")));
  DV_TRY(sql_answer(st.bind(1, key)));
  auto row = DV_TRY(sql_answer(storage::read_row<MetaValue>(st)));
  if (!row) return std::nullopt;
  return std::move(row->value);
}

// Must run in the read transaction that later yields the rows, because the document states the
// counts before the tables. The counts are added in export_tables order, so an index means the
// same table in both.
Result<DocumentFacts> read_facts(db::Connection& conn) {
  DocumentFacts f;
  for (const ExportTable& t : export_tables()) {
    auto st = DV_TRY(sql_answer(conn.prepare("SELECT count(*) FROM " + std::string(t.name))));
    DV_TRY(sql_answer(st.step()));
    f.counts.emplace_back(std::string(t.name), st.column_int(0));
  }
  const char* install_keys[] = {"branch_id", "device_id", "org_id"};
  for (std::size_t i = 0; i < 3; ++i) f.install[i] = DV_TRY(meta_value(conn, install_keys[i]));
  if (auto text = DV_TRY(meta_value(conn, "settings"))) {
    // The stored settings go into the document as JSON and not as a quoted string, so they are
    // parsed and written out again; text that does not parse stops the export.
    auto parsed = json::parse(*text);
    if (!parsed) return std::unexpected(store_error_to_api(StoreError(parsed.error())));
    f.settings = json::to_string(*parsed, true);
  }
  f.schema_version = DV_TRY(storage::current_schema_version(conn));
  return f;
}

// Writes the document's text in pieces to the sealed stream.
class DocumentStream {
 public:
  explicit DocumentStream(SealedGzipWriter& out) : out_(out) {}

  std::string& buf() { return buf_; }
  Result<void> maybe_flush() { return buf_.size() >= kFlushAt ? flush() : Result<void>{}; }
  Result<void> flush() {
    auto r = out_.write(buf_);
    buf_.clear();
    if (!r) return std::unexpected(seal_failure(r.error()));
    return {};
  }
  void raw(std::string_view s) { buf_ += s; }
  void str(std::string_view s) { json::append_quoted(buf_, s); }
  void key(std::string_view k) {
    json::append_quoted(buf_, k);
    buf_ += ':';
  }

 private:
  SealedGzipWriter& out_;
  std::string buf_;
};

// One stored value as JSON: integers, shortest doubles (null when not
// finite), texts with bad UTF-8 replaced, blobs as lower-case hex.
void append_value(DocumentStream& d, const db::Statement& st, int i) {
  // The type is asked for before the value is read, because SQLite leaves the column type
  // undefined once a value has been converted.
  switch (st.column_type(i)) {
    case SQLITE_INTEGER: d.raw(std::to_string(st.column_int(i))); break;
    case SQLITE_FLOAT: d.raw(json::format_double(st.column_double(i))); break;
    case SQLITE_TEXT: d.str(valid_utf8(st.column_text(i))); break;
    case SQLITE_BLOB: d.str(hex_encode(st.column_blob(i))); break;
    default: d.raw("null");
  }
}

// Writes one table as an object that names the columns once and holds each row as a bare array in
// the same order. Rows pass through one at a time, so memory use follows the largest row and not
// the size of the table.
Result<void> stream_table(DocumentStream& d, db::Connection& conn, const ExportTable& t, std::int64_t expected) {
  auto cols = export_columns(t);
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) sql += ", ";
    sql += '"';
    sql += cols[i];
    sql += '"';
  }
  sql += " FROM " + std::string(t.name) + " ORDER BY rowid";
  auto st = DV_TRY(sql_answer(conn.prepare(sql)));
  d.raw("{\"columns\":[");
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (i) d.raw(",");
    d.str(cols[i]);
  }
  d.raw("],\"rows\":[");
  std::int64_t rows = 0;
  for (;;) {
    bool more = DV_TRY(sql_answer(st.step()));
    if (!more) break;
    // The count before the increment is tested, so the first row gets no comma.
    if (rows++) d.raw(",");
    d.raw("[");
    for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
      if (i) d.raw(",");
      append_value(d, st, i);
    }
    d.raw("]");
    DV_TRY(d.maybe_flush());
  }
  d.raw("]}");
  // The counts went out first; one read transaction sees one state of the
  // database, so the rows always agree with them.
  if (rows != expected) return std::unexpected(ApiError::internal("the data changed during the export"));
  return {};
}

void append_optional(DocumentStream& d, const std::optional<std::string>& s) {
  if (s) d.str(*s);
  else d.raw("null");
}

// The document, keys in byte order at every level.
Result<void> stream_document(DocumentStream& d, db::Connection& conn, const DocumentFacts& f,
                             std::string_view app_version, std::int64_t exported_at) {
  // Sorts positions rather than tables, so one index reaches both export_tables and f.counts. In
  // byte order '_' (0x5F) comes before 's' (0x73), so order_lines and order_tests go ahead of
  // orders.
  std::vector<std::size_t> by_name(export_tables().size());
  for (std::size_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
  std::sort(by_name.begin(), by_name.end(),
            [](std::size_t a, std::size_t b) { return export_tables()[a].name < export_tables()[b].name; });

  // The keys are written by hand in sorted order, so a new key has to be placed where its name
  // sorts, not at the end.
  d.raw("{");
  d.key("app_version");
  d.str(app_version);
  d.raw(",");
  d.key("counts");
  d.raw("{");
  for (std::size_t k = 0; k < by_name.size(); ++k) {
    if (k) d.raw(",");
    d.key(f.counts[by_name[k]].first);
    d.raw(std::to_string(f.counts[by_name[k]].second));
  }
  d.raw("},");
  d.key("exported_at");
  d.raw(std::to_string(exported_at) + ",");
  d.key("format");
  d.str(kExportFormat);
  d.raw(",");
  d.key("format_version");
  d.raw(std::to_string(kExportFormatVersion) + ",");
  d.key("install");
  d.raw("{");
  // The order must match the one in read_facts, since f.install holds the values by position
  // without their names.
  const char* install_keys[] = {"branch_id", "device_id", "org_id"};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) d.raw(",");
    d.key(install_keys[i]);
    append_optional(d, f.install[i]);
  }
  d.raw("},");
  d.key("schema_version");
  d.raw(std::to_string(f.schema_version) + ",");
  d.key("settings");
  d.raw(f.settings ? *f.settings : "null");
  d.raw(",");
  d.key("tables");
  d.raw("{");
  for (std::size_t k = 0; k < by_name.size(); ++k) {
    if (k) d.raw(",");
    const ExportTable& t = export_tables()[by_name[k]];
    d.key(t.name);
    DV_TRY(stream_table(d, conn, t, f.counts[by_name[k]].second));
  }
  d.raw("}}");
  // Sends the last partial buffer; the compressed stream itself is closed later by finish.
  return d.flush();
}

// Stays unencrypted in the file, because a reader needs the salt and the Argon2id costs to derive
// the key before it can decrypt anything. kdf and salt must be the ones passed to derive_key.
std::string header_json(std::string_view app_version, std::int64_t created_at, const crypto::Kdf& kdf,
                        std::span<const std::uint8_t> salt) {
  json::Writer w;
  w.begin_object();
  w.member("app_version", app_version);
  w.member("cipher", "aes-256-gcm");
  w.member("compression", "gzip");
  w.member("created_at", created_at);
  w.member("format", kExportFormat);
  w.member("format_version", kExportFormatVersion);
  w.key("kdf").begin_object();
  w.member("alg", "argon2id");
  w.member("m_kib", kdf.m_kib);
  w.member("p", kdf.p);
  w.member("salt", base64_encode(salt));
  w.member("t", kdf.t);
  w.member("version", 19);
  w.end_object();
  w.end_object();
  return w.take();
}

// Opens its own transaction under the lock the caller holds. It runs after the snapshot has been
// read, so the exported audit_log does not contain the entry for its own export.
Result<void> finish_export_audit(storage::DatabaseGuard& g, const Uuid& user, const TableCounts& counts) {
  json::Object by_table;
  for (const auto& [table, n] : counts) by_table.emplace_back(table, json::Value(n));
  json::Object detail{{"counts", json::Value(std::move(by_table))}, {"format_version", json::Value(kExportFormatVersion)}};
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(storage::append_audit(g, user, "export.all", std::nullopt, json::Value(std::move(detail))));
  DV_TRY(tx.commit());
  return {};
}

}  // namespace

Result<ExportReply> run_export_all_data(app::AppCore& app, std::string_view app_version, std::string_view token,
                                        std::string_view password, std::string_view dest) {
  auth::Actor actor = DV_TRY(auth::require_permission(app, token, auth::Permission::backup_manage));
  return export_all_data(app, app_version, actor, password, dest);
}

Result<ExportReply> export_all_data(app::AppCore& app, std::string_view app_version, const auth::Actor& actor,
                                    std::string_view password, std::string_view dest) {
  DV_TRY(auth::require_owner(app, actor, "download all the lab's data"));
  if (char_count(password) < 8) {
    return std::unexpected(ApiError::validation("Use a password of at least 8 characters for the export file"));
  }
  auto target = platform::check_save_target(dest, app.own_folders());
  if (!target) return std::unexpected(save_failure(target.error()));

  std::int64_t exported_at = app.clock.now_ms();
  Bytes salt = random_bytes(16);
  // The key comes before the data, so the rows can be sealed as they are read.
  auto key = crypto::derive_key(password, salt, app.backup_kdf);
  if (!key) return std::unexpected(crypto_error_to_api(key.error()));

  std::string head(kExportMagic);
  std::string header = header_json(app_version, exported_at, app.backup_kdf, salt);
  auto h = static_cast<std::uint32_t>(header.size());
  // The header's length goes in as four bytes, lowest first, so a reader knows where the JSON
  // ends: 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) head += static_cast<char>((h >> (8 * i)) & 0xFF);
  head += header;

  storage::ReplacingFile file;
  if (auto ec = file.open(*target)) return std::unexpected(save_failure(io_error_text(ec)));
  if (auto ec = file.write(head)) return std::unexpected(save_failure(io_error_text(ec)));
  std::array<std::uint8_t, crypto::kGcmNonceSize> nonce{};
  fill_random(nonce.data(), nonce.size());
  // The whole head is passed as associated data: it stays readable, but a changed byte in it makes
  // the tag check fail on decryption.
  auto sealed = SealedGzipWriter::start(file, *key, nonce, as_bytes(head));
  // The cipher context holds its own expanded key by now, and wiping before the error check covers
  // a failed start too.
  key->wipe();
  if (!sealed) return std::unexpected(seal_failure(sealed.error()));

  // One read transaction on the snapshot connection: the other commands go
  // on writing while the rows stream out, and the file still shows one
  // moment of the lab's data.
  TableCounts counts;
  DV_TRY(app.snapshots.with_snapshot([&](db::Connection& conn) -> Result<void> {
    DocumentFacts facts = DV_TRY(read_facts(conn));
    DocumentStream doc(*sealed);
    DV_TRY(stream_document(doc, conn, facts, app_version, exported_at));
    counts = std::move(facts.counts);
    return {};
  }));
  if (auto r = sealed->finish(); !r) return std::unexpected(seal_failure(r.error()));
  // finish writes the last compressed bytes and the tag, so the size is taken only after it.
  std::uint64_t bytes = file.size();
  // Recorded before it is put in place: a copy of the whole lab that the
  // audit log cannot record (a full disk) is never left behind, and a file
  // already at the destination stays as it was.
  {
    auto g = DV_TRY(storage::lock_database(app.db));
    DV_TRY(finish_export_audit(g, actor.user_id, counts));
    // The snapshot held the log while it was read; what the other commands
    // wrote meanwhile is folded back now.
    storage::truncate_wal(g.conn());
  }
  if (auto ec = file.commit()) return std::unexpected(save_failure(io_error_text(ec)));
  return ExportReply{std::string(dest), bytes, kExportFormatVersion, std::move(counts), exported_at};
}

}  // namespace dv::exports
