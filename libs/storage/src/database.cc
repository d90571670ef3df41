#include "dv/storage/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "dv/storage/checkpoint_lock.h"
#include "dv/storage/page_auth.h"
#include "dv/storage/page_check.h"
#include "dv/storage/kept_descriptor.h"
#include "key_text.h"

namespace dv::storage {
namespace {

constexpr int kBusyTimeoutMs = 5000;

void initialise_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_initialize(); });
}

// True when the engine reports a cipher version: a row whose first value is
// non-blank text. Any failure on the way counts as no encryption.
bool engine_encrypts(db::Connection& conn) {
  auto st = conn.prepare("PRAGMA cipher_version");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto text = st->get_opt_text(0);
  if (!text || !*text) return false;
  return (*text)->find_first_not_of(" \t\n\r\f\v") != std::string::npos;
}

// PRAGMA key = 'x''…''' — the key literal written as an SQL string literal.
// Built in a wiped buffer and run through prepare, so that no unwiped copy of
// the key is left on our side.
Result<void, StoreError> apply_key(db::Connection& conn, DatabaseKey key) {
  SecretText sql;
  sql.str().reserve(96);  // room for the whole statement: no reallocation leaves a copy behind
  sql.str() = "PRAGMA key = '";
  std::size_t literal_start = sql.str().size();
  append_key_literal(sql.str(), key);
  // Double the literal's own quotes (x'…' becomes x''…'') in place.
  sql.str().insert(sql.str().size() - 1, 1, '\'');
  sql.str().insert(literal_start + 1, 1, '\'');
  sql.str().push_back('\'');
  auto st = DV_TRY(conn.prepare(sql.str()));
  DV_TRY(st.run());
  return {};
}

bool key_opens_database(db::Connection& conn) {
  auto st = conn.prepare("SELECT count(*) FROM sqlite_master");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  return st->get_int(0).has_value();
}

// Opens with the given flags, proves the engine encrypts, keys the
// connection and proves the key opens the file.
Result<db::Connection, StoreError> open_keyed(const std::filesystem::path& path, int flags, DatabaseKey key) {
  initialise_library_once();
  const std::string& native = path.native();
  if (native.find('\0') != std::string::npos) {
    return std::unexpected(StoreError::sqlite("path contains a NUL byte"));
  }
  // No URI interpretation: the path is a file name, whatever it begins with.
  auto conn = DV_TRY(db::Connection::open(native, flags | SQLITE_OPEN_NOMUTEX, nullptr));
  sqlite3_busy_timeout(conn.handle(), kBusyTimeoutMs);

  // Before any key: an engine without encryption would write plain files.
  if (!engine_encrypts(conn)) return std::unexpected(StoreError::encryption_unavailable());

  DV_TRY(apply_key(conn, key));
  if (int rc = sqlite3_busy_timeout(conn.handle(), kBusyTimeoutMs); rc != SQLITE_OK) {
    return std::unexpected(StoreError(conn.last_error()));
  }
  // Keying never fails by itself; the first read tells whether the key fits.
  if (!key_opens_database(conn)) return std::unexpected(StoreError::wrong_key());
  // For the page check: the HMAC key derived now, the raw key not kept.
  keep_page_authenticator(conn, key);
  return conn;
}

Result<void, StoreError> run_pragmas(db::Connection& conn, std::span<const char* const> pragmas) {
  for (const char* sql : pragmas) {
    auto st = DV_TRY(conn.prepare(sql));
    DV_TRY(st.run());
  }
  return {};
}

Result<void, StoreError> set_pragmas(db::Connection& conn) {
  static constexpr const char* kPragmas[] = {
      "PRAGMA journal_mode = 'WAL'",
      "PRAGMA synchronous = 'FULL'",
      "PRAGMA foreign_keys = 'ON'",
      "PRAGMA secure_delete = 'ON'",
  };
  return run_pragmas(conn, kPragmas);
}

}  // namespace

Result<db::Connection, StoreError> open_database(const std::filesystem::path& path, DatabaseKey key) {
  auto conn = DV_TRY(open_keyed(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, key));
  DV_TRY(set_pragmas(conn));
  return conn;
}

Result<db::Connection, StoreError> open_database_for_copies(const std::filesystem::path& path, DatabaseKey key) {
  static constexpr const char* kPragmas[] = {
      "PRAGMA temp_store = 'MEMORY'",
  };
  // URI names are for the targets it attaches; its own name is absolute, so
  // it is never read as one.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec || !absolute.native().starts_with('/')) {
    return std::unexpected(StoreError::sqlite("no absolute path for the database"));
  }
  auto conn = DV_TRY(open_keyed(absolute, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, key));
  DV_TRY(set_pragmas(conn));
  DV_TRY(run_pragmas(conn, kPragmas));
  return conn;
}

Result<db::Connection, StoreError> open_database_read_only(const std::filesystem::path& path, DatabaseKey key) {
  // A long read comes back to the pages it has read (a search's candidates,
  // then their rows): with the engine's 2 MB default each return is a read
  // and a decryption again. Memory is taken only as pages are read, and the
  // cache goes when the transaction sees another's writes.
  static constexpr const char* kPragmas[] = {
      "PRAGMA temp_store = 'MEMORY'",
      "PRAGMA cache_size = -32768",
  };
  auto conn = DV_TRY(open_keyed(path, SQLITE_OPEN_READONLY, key));
  DV_TRY(run_pragmas(conn, kPragmas));
  return conn;
}

db::SqlResult<std::vector<std::string>> collect_text_rows(db::Statement& st) {
  std::vector<std::string> rows;
  while (DV_TRY(st.step())) rows.push_back(DV_TRY(st.get_text(0)));
  return rows;
}

CheckFailure::Kind check_failure_kind(int sqlite_code) {
  switch (sqlite_code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return CheckFailure::Kind::Finding;
    case SQLITE_IOERR: return CheckFailure::Kind::ReadError;
    default: return CheckFailure::Kind::NotRun;
  }
}

namespace {

CheckFailure failure_of(const SqliteError& e) { return CheckFailure{check_failure_kind(e.code), StoreError(e)}; }

CheckFailure not_run(StoreError e) { return CheckFailure{CheckFailure::Kind::NotRun, std::move(e)}; }

Result<void, StoreError> as_store_result(Result<void, CheckFailure> r) {
  if (!r) return std::unexpected(std::move(r.error().error));
  return {};
}

}  // namespace

Result<void, CheckFailure> check_structure(db::Connection& conn) {
  auto st = conn.prepare("PRAGMA quick_check");
  if (!st) return std::unexpected(failure_of(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(failure_of(row.error()));
  if (!*row) return std::unexpected(not_run(StoreError::sqlite("quick_check returned no rows")));
  auto first = st->get_text(0);
  if (!first) return std::unexpected(failure_of(first.error()));
  if (*first != "ok") return std::unexpected(CheckFailure{CheckFailure::Kind::Finding, StoreError::integrity(std::move(*first))});
  return {};
}

Result<void, StoreError> quick_check(db::Connection& conn) { return as_store_result(check_structure(conn)); }

namespace {

// The page a finding names (counted from 1), if it names one.
std::optional<std::uint64_t> finding_page(const std::string& row) {
  for (std::string_view marker : {std::string_view("for page "), std::string_view("file page ")}) {
    const auto at = row.find(marker);
    if (at == std::string::npos) continue;
    std::uint64_t page = 0;
    const char* first = row.data() + at + marker.size();
    const auto [end, ec] = std::from_chars(first, row.data() + row.size(), page);
    if (ec == std::errc() && end != first && page > 0) return page;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> credible_cipher_findings(std::vector<std::string> rows, std::int64_t page_size) {
  if (page_size <= 0) return rows;
  const std::uint64_t last_addressable = (std::uint64_t{1} << 32) / static_cast<std::uint64_t>(page_size);
  // "HMAC verification failed for page N", "HMAC operation failed for page
  // N", "error reading … from file page N at offset …".
  std::erase_if(rows, [&](const std::string& row) {
    const auto page = finding_page(row);
    return page && *page > last_addressable;
  });
  return rows;
}

std::vector<std::string> without_unwritten_pages(std::vector<std::string> rows, const std::filesystem::path& file,
                                                 std::int64_t page_size) {
  if (page_size <= 0 || rows.empty()) return rows;
  // Through the kept descriptor: closing one of our own would drop the
  // engine's locks on the file (kept_descriptor.h).
  const int fd = kept_descriptor(file);
  if (fd < 0) return rows;
  std::string page(static_cast<std::size_t>(page_size), '\0');
  std::erase_if(rows, [&](const std::string& row) {
    const auto n = finding_page(row);
    if (!n) return false;
    const auto offset = static_cast<off_t>((*n - 1) * static_cast<std::uint64_t>(page_size));
    if (::pread(fd, page.data(), page.size(), offset) != static_cast<ssize_t>(page.size())) return false;
    return std::all_of(page.begin(), page.end(), [](char c) { return c == '\0'; });
  });
  return rows;
}

namespace {

// The engine's own page check, for a connection whose cipher settings this
// code does not know.
Result<void, CheckFailure> engine_page_check(db::Connection& conn) {
  auto sorted = [](const SqliteError& e) { return std::unexpected(failure_of(e)); };
  // The cipher answers PRAGMA page_size itself, as text.
  std::int64_t page_size = 0;
  {
    auto size = conn.prepare("SELECT CAST(page_size AS INTEGER) FROM pragma_page_size");
    if (!size) return sorted(size.error());
    auto row = size->step();
    if (!row) return sorted(row.error());
    if (*row) page_size = size->column_int(0);
  }
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  auto st = conn.prepare("PRAGMA cipher_integrity_check");
  if (!st) return sorted(st.error());
  auto collected = collect_text_rows(*st);
  if (!collected) return sorted(collected.error());
  auto rows = credible_cipher_findings(std::move(*collected), page_size);
  // A page the engine never wrote (a free page past the file's old end, which
  // a checkpoint leaves as a hole when it grows the file) holds only zeros and
  // has no HMAC to check. Every page in use was read, HMAC and all, by the
  // quick check before this.
  if (file != nullptr && *file != '\0') rows = without_unwritten_pages(std::move(rows), file, page_size);
  if (rows.empty()) return {};
  std::string joined;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += rows[i];
  }
  return std::unexpected(CheckFailure{CheckFailure::Kind::Finding, StoreError::integrity(std::move(joined))});
}

constexpr std::size_t kMostPagesReadAgain = 256;

unsigned page_check_threads() {
  // Beside the lab's own work: half the cores, at most four.
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

}  // namespace

PageCheck::PageCheck(db::Connection& conn) : conn_(&conn), auth_(page_authenticator(conn)) {
  const char* name = sqlite3_db_filename(conn.handle(), "main");
  file_ = name != nullptr ? name : "";
}

Result<void, CheckFailure> PageCheck::run(const PageFence& fence) const {
  if (auth_ == nullptr) return engine_page_check(*conn_);
  if (file_.empty()) return {};  // in memory: no file to read
  const std::filesystem::path file(file_);
  sqlite3* handle = conn_->handle();
  PageCheckOptions options{.threads = page_check_threads(),
                           .cancelled = [handle] { return sqlite3_is_interrupted(handle) != 0; }};
  auto found = scan_pages(file, *auth_, options);
  if (!found) return std::unexpected(not_run(found.error()));
  if (found->empty()) return {};
  // Read the reported pages again where no checkpoint can be writing them
  // (a page read while a checkpoint wrote it reads torn). So many pages are
  // no moment's tear: they stand, and nobody waits while they are read.
  if (found->size() > kMostPagesReadAgain) {
    return std::unexpected(
        CheckFailure{CheckFailure::Kind::Finding, StoreError::integrity(findings_text(*found, auth_->layout()))});
  }
  Result<std::vector<PageFinding>, StoreError> again = *found;
  auto reread = [&] { again = reread_pages(file, *auth_, *found); };
  if (fence) {
    (void)fence(reread);
  } else {
    const CheckpointHold hold = hold_checkpoints(file_);
    reread();
  }
  if (!again) return std::unexpected(not_run(again.error()));
  if (again->empty()) return {};
  return std::unexpected(
      CheckFailure{CheckFailure::Kind::Finding, StoreError::integrity(findings_text(*again, auth_->layout()))});
}

Result<void, CheckFailure> check_pages(db::Connection& conn, const PageFence& fence) {
  return PageCheck(conn).run(fence);
}

Result<void, StoreError> check_cipher_pages(db::Connection& conn) { return as_store_result(check_pages(conn)); }

Result<void, StoreError> check_integrity(db::Connection& conn) {
  DV_TRY(quick_check(conn));
  return check_cipher_pages(conn);
}

}  // namespace dv::storage
