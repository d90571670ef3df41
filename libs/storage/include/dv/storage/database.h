#pragma once
// Opening and checking the encrypted database. Every connection of the system
// is opened here: keyed with the raw 32-byte database key, proven, and set to
// WAL, synchronous FULL, foreign keys and secure delete.
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// quick_check, then cipher_integrity_check. A problem is Integrity with the
// quick check's first row, or the cipher check's rows joined by "; ".
Result<void, StoreError> check_integrity(db::Connection& conn);
// Its two halves. quick_check reads one snapshot through the engine, which
// checks the HMAC of every page it reads: every page in use. The cipher's
// check reads every page of the main file as it lies on disk (the WAL aside,
// free pages included), with no lock against a checkpoint writing the same
// page.
Result<void, StoreError> quick_check(db::Connection& conn);
Result<void, StoreError> check_cipher_pages(db::Connection& conn);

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
