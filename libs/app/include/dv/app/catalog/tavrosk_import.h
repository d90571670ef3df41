#pragma once
// Importing a Tavrosk lab test list: every test whose name the catalogue
// does not have yet is added with its parameters and ranges; a test whose
// name is already there, or that the list repeats, is skipped and named in
// the reply; nothing that exists is changed. Each new test passes the same
// checks as a test saved by hand before anything is written, and all new
// tests are written in one transaction with one audit entry.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dv/app/catalog/tavrosk_list.h"
#include "dv/core/api_error.h"
#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/domain/catalog/inputs.h"
#include "dv/domain/catalog/records.h"
#include "dv/storage/database_lock.h"
#include "dv/storage/writer_identity.h"

namespace dv::catalog {

inline constexpr std::string_view kNotATavroskList = "This isn't a Tavrosk lab test list (.json)";

// The largest list the import reads, and the answer to a larger file: a
// wrong pick is refused rather than read whole into memory. The command
// checks the session and the permission before it reads the file, and reads
// regular files only.
inline constexpr std::uint64_t kTavroskListMaxBytes = 32ull << 20;
inline constexpr std::string_view kTavroskListTooLarge = "This file is too large for a Tavrosk lab test list (max 32 MB)";

// The checked new tests, in file order, and the names left out.
struct TavroskImportPlan {
  std::vector<TestSave> queue;
  std::vector<std::string> skipped;
};

// Maps and checks the list against the live tests, without the lock: names
// (first 120 characters, trimmed; letter case ignored) decide what is new,
// codes are made from names and kept unique with 2, 3, … at the end, prices,
// rates and times are brought into range, sort orders continue after the
// existing tests. The first test that fails its checks stops the plan with
// Validation "{name}: {message}".
Result<TavroskImportPlan> plan_tavrosk_import(const std::vector<CatalogTest>& existing,
                                              const std::vector<TvTest>& list);

// Writes the queue (each test, then its parameters and ranges) and the audit
// entry "catalog.import_tavrosk" with {"created", "skipped"}, on the caller's
// locked connection inside the caller's transaction.
Result<void, StoreError> store_tavrosk_import(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const std::vector<TestSave>& queue, std::uint32_t skipped_count);

struct TavroskImportReply {
  std::uint32_t created = 0;
  std::vector<std::string> skipped;

  bool operator==(const TavroskImportReply&) const = default;
};

constexpr auto declare_record(record::Of<TavroskImportReply>) {
  using namespace record::fields;
  using record::codec::List;
  using record::codec::Text;
  return record::table<TavroskImportReply>("TavroskImportReply", u32("created", &TavroskImportReply::created),
                                           field<List<Text>>("skipped", &TavroskImportReply::skipped));
}

// {"created":n,"skipped":[names]}
std::string tavrosk_import_reply_json(const TavroskImportReply& reply);

// The whole import of a file's text: read it (any failure: Validation
// kNotATavroskList), load the live tests under the lock, plan without it,
// then write under the lock in one transaction (also when nothing is new).
Result<TavroskImportReply> run_import_tavrosk(storage::Database& db, const storage::WriterIdentity& writer,
                                                  std::string_view text);

}  // namespace dv::catalog
