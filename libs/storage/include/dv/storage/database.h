#pragma once
// Opening and checking the encrypted database. Every connection of the system
// is opened here: keyed with the raw 32-byte database key, proven, and set to
// WAL, synchronous FULL, foreign keys and secure delete.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

inline constexpr std::size_t kDatabaseKeySize = 32;
// The raw database key. A std::array<std::uint8_t, 32> converts implicitly.
using DatabaseKey = std::span<const std::uint8_t, kDatabaseKeySize>;

// Opens (creating when missing) and keys a database file. Fails with
// EncryptionUnavailable when the linked engine cannot encrypt, WrongKey when
// the key does not open the file (another key, a plain SQLite file, not a
// database), Sqlite for any other failure. The connection is closed on every
// failure.
Result<db::Connection, StoreError> open_database(const std::filesystem::path& path, DatabaseKey key);

// A second read-write connection to an existing database, for copies of it:
// URI file names are allowed in what it attaches (an in-memory "memdb"
// target), temporary tables stay in memory. The path is made absolute first.
Result<db::Connection, StoreError> open_database_for_copies(const std::filesystem::path& path, DatabaseKey key);

// quick_check, then the check of every page's HMAC. A problem is Integrity
// with the quick check's first row, or the failing pages' texts joined by
// "; ".
Result<void, StoreError> check_integrity(db::Connection& conn);
// Its two halves. quick_check reads one snapshot through the engine, which
// checks the HMAC of every page it reads: every page in use. The page check
// reads every page of the main file as it lies on disk (the WAL aside, free
// pages included) and checks its HMAC itself (page_check.h); a page that
// fails is read again while no checkpoint can run (the file's checkpoint
// lock), since a checkpoint writing it meanwhile makes it read torn.
Result<void, StoreError> quick_check(db::Connection& conn);
Result<void, StoreError> check_cipher_pages(db::Connection& conn);

// How a check of the file ended without passing.
struct CheckFailure {
  enum class Kind {
    Finding,    // the file is damaged: a quick_check row other than "ok", a page
                // that fails its HMAC or cannot be read three times running,
                // SQLITE_CORRUPT or SQLITE_NOTADB
    ReadError,  // the engine could not read the disk (SQLITE_IOERR): damage
                // only when it happens again and again
    NotRun,     // nothing learnt about the file: busy, locked, interrupted…
  };
  Kind kind = Kind::NotRun;
  StoreError error;
};
CheckFailure::Kind check_failure_kind(int sqlite_code);

// Runs `reread` while nothing can write the file's pages, and answers true;
// false, without running it, when that cannot be had.
using PageFence = std::function<bool(const std::function<void()>& reread)>;

// The two halves with their failures sorted. The page check's re-read of
// failing pages runs inside `fence`; without one, inside the file's
// checkpoint lock. Both end early, NotRun, once the connection is
// interrupted (sqlite3_interrupt).
Result<void, CheckFailure> check_structure(db::Connection& conn);
Result<void, CheckFailure> check_pages(db::Connection& conn, const PageFence& fence = {});

class PageAuthenticator;

// The page check of a connection's file, taken apart so that it can run on
// another thread while check_structure runs on the connection: made on the
// connection's thread, it reads what it needs then, and while it runs it
// touches the connection only to see whether it was interrupted.
class PageCheck {
 public:
  explicit PageCheck(db::Connection& conn);

  // False when the connection's cipher settings are not known here: run()
  // is then the engine's own check, which uses the connection itself.
  bool beside_the_connection() const { return auth_ != nullptr; }
  // The main file's name as the engine gives it (the checkpoint lock's name).
  const std::string& file() const { return file_; }
  Result<void, CheckFailure> run(const PageFence& fence = {}) const;

 private:
  db::Connection* conn_;
  const PageAuthenticator* auth_;
  std::string file_;
};

// For a connection with no page authenticator (its cipher settings unknown
// here), the page check is the engine's cipher_integrity_check, its rows
// sifted by these two.
//
// The cipher check's rows without those about pages past the first 4 GiB of
// the file. The engine's check (SQLCipher 4.6) works out a page's offset in
// 32 bits, so it reads every such page at the wrong place and reports it as
// failing; those pages, when in use, are checked by quick_check instead.
std::vector<std::string> credible_cipher_findings(std::vector<std::string> rows, std::int64_t page_size);

// The findings less those about pages of `file` that hold only zeros: pages
// the engine never wrote, which carry no HMAC.
std::vector<std::string> without_unwritten_pages(std::vector<std::string> rows, const std::filesystem::path& file,
                                                 std::int64_t page_size);

// The first column of every row as text, in row order; the first value that
// is not text stops it with that error.
db::SqlResult<std::vector<std::string>> collect_text_rows(db::Statement& st);

}  // namespace dv::storage
