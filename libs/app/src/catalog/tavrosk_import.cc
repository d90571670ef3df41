/*
 * Turns the text of a foreign test list into new catalog tests and stores them. run_import_tavrosk
 * parses the text, loads the existing tests under the database lock, plans without it, then locks
 * again and writes the plan in one transaction. Planning touches no database: it maps the fields
 * of each test, skips names already taken, finds a free code and validates the result. The first
 * test that fails validation ends the import before anything is written. The plan's queue is what
 * gets inserted, and its skipped names go back in the reply.
 */
#include "dv/app/catalog/tavrosk_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "dv/app/catalog/catalog_load.h"
#include "dv/app/catalog/catalog_write.h"
#include "dv/core/json/value.h"
#include "dv/core/json/writer.h"
#include "dv/core/unicode.h"
#include "dv/domain/catalog/codes.h"
#include "dv/domain/catalog/test_rules.h"
#include "dv/storage/audit_log.h"
#include "dv/storage/bulk_write.h"
#include "dv/storage/transaction.h"

namespace dv::catalog {
namespace {

constexpr std::size_t kMaxCode = 16;

// A missing or negative price becomes 0, and 99.5 rupees become 9950 paise.
std::int64_t paise_of_rupees(const std::optional<double>& rupees) {
  if (!rupees) return 0;
  double paise = std::round(std::max(*rupees, 0.0) * 100.0);
  // As a double the int64 maximum rounds up to 2^63, so the test must be >= and not >. What passes
  // it is small enough for the cast below.
  if (paise >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(paise);
}

// The percentage is limited to 0 to 28 and then counted in hundredths: 18 gives 1800, 40 gives
// 2800 and a missing rate gives 0.
std::uint32_t basis_points_of_percent(const std::optional<double>& percent) {
  double g = std::clamp(percent.value_or(0.0), 0.0, 28.0);
  return static_cast<std::uint32_t>(std::round(g * 100.0));
}

// Limited before the cast, because casting a negative or too large double to an unsigned integer
// is undefined. 90.9 gives 90, -5 gives 0.
std::uint32_t minutes_of(const std::optional<double>& minutes) {
  return static_cast<std::uint32_t>(std::clamp(minutes.value_or(0.0), 0.0, 100000.0));  // truncated
}

// The test's parameters: mapped, unnamed ones dropped, one text parameter
// named after the test when none is left, repeated names after the first
// dropped.
std::vector<ParameterInput> parameters_of(const TvTest& test, const std::string& name) {
  std::vector<ParameterInput> mapped;
  for (const TvParam& p : test.parameters) {
    ParameterInput input = map_tv_param(p);
    if (!input.name.empty()) mapped.push_back(std::move(input));
  }
  if (mapped.empty()) {
    TvParam only;
    only.name = name;
    mapped.push_back(map_tv_param(only));
  }
  std::vector<ParameterInput> kept;
  std::unordered_set<std::string> seen;
  for (auto& p : mapped) {
    // Names are compared in upper case, so "Hb" and "HB" are the same name; the first one keeps
    // its own spelling.
    if (seen.insert(to_upper(p.name)).second) kept.push_back(std::move(p));
  }
  return kept;
}

// The code made from the name, or the first free of base+"2", base+"3", …,
// each cut from the base so that it stays within 16 characters.
std::string free_code(const std::string& name, std::unordered_set<std::string>& codes) {
  const std::string base = make_code_from_name(name);
  std::string code = base;
  for (std::uint64_t n = 2; codes.contains(code); ++n) {
    std::string suffix = std::to_string(n);
    // The longer the number, the more of the base is cut: a base of 16 characters keeps 15 before
    // "2" and 14 before "10". A short base is kept whole.
    code = base.substr(0, std::min(kMaxCode - suffix.size(), base.size())) + suffix;
  }
  // Recorded at once, so that a later test of the same list cannot be given this code.
  codes.insert(code);
  return code;
}

}  // namespace

Result<TavroskImportPlan> plan_tavrosk_import(const std::vector<CatalogTest>& existing,
                                              const std::vector<TvTest>& list) {
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> codes;
  for (const CatalogTest& t : existing) {
    // Upper-cased like the incoming names in the loop below, so that case does not tell two tests
    // apart. Codes go in as they are.
    names.insert(to_upper(trim(t.name)));
    codes.insert(t.code);
  }

  TavroskImportPlan plan;
  for (const TvTest& test : list) {
    std::string name = truncate_chars(test.name, 120);
    if (name.empty()) continue;  // neither added nor skipped
    // The insert both asks and records, so a name that comes twice in the list is skipped the
    // second time, just like one already in the catalog.
    if (!names.insert(to_upper(name)).second) {
      plan.skipped.push_back(std::move(name));
      continue;
    }
    TestSave save;
    save.test.code = free_code(name, codes);
    save.test.name = name;
    save.test.category = truncate_chars(test.category, 60);
    save.test.sample_type = truncate_chars(test.sample_type, 60);
    save.test.method = truncate_chars(test.method, 80);
    save.test.price = paise_of_rupees(test.price);
    save.test.gst_rate_bp = basis_points_of_percent(test.gst_rate);
    save.test.tat_minutes = minutes_of(test.tat_minutes);
    // New tests are numbered on from the number of existing ones. With 40 in the catalog the first
    // gets 40 and the next 41; skipped names leave no gap, since only the queue is counted.
    save.test.sort_order = static_cast<std::int64_t>(existing.size() + plan.queue.size());
    save.test.active = true;
    save.parameters = parameters_of(test, name);
    if (auto checked = validate_test_input(save); !checked) {
      return std::unexpected(prefixed_validation_error(name, checked.error().message));
    }
    plan.queue.push_back(std::move(save));
  }
  return plan;
}

// Needs a transaction opened by the caller: it returns at the first failed write and leaves the
// earlier ones to that transaction. The audit entry is written through the same guard, after the
// tests it counts.
Result<void, StoreError> store_tavrosk_import(storage::DatabaseGuard& g, const storage::WriterIdentity& writer,
                                              const std::vector<TestSave>& queue, std::uint32_t skipped_count) {
  for (const TestSave& save : queue) {
    // The children are saved under the id that the insert returns, so the test has to go in first.
    Uuid id = DV_TRY(insert_test(g, writer, save.test));
    DV_TRY(save_test_children(g, writer, id, save.parameters));
  }
  json::Object detail;
  detail.emplace_back("created", static_cast<std::uint64_t>(queue.size()));
  detail.emplace_back("skipped", skipped_count);
  return storage::append_audit(g, writer.user_id, "catalog.import_tavrosk", std::nullopt,
                               json::Value(std::move(detail)));
}

std::string tavrosk_import_reply_json(const TavroskImportReply& reply) { return record::json_text(reply); }

Result<TavroskImportReply> run_import_tavrosk(storage::Database& db, const storage::WriterIdentity& writer,
                                                  std::string_view text) {
  auto list = read_tavrosk_list(text);
  if (!list) return std::unexpected(ApiError::validation(std::string(kNotATavroskList)));

  std::vector<CatalogTest> existing;
  {
    auto g = DV_TRY(storage::lock_database(db));
    existing = DV_TRY(load_tests(g));
  }
  // Mapping and checking run without the lock.
  TavroskImportPlan plan = DV_TRY(plan_tavrosk_import(existing, *list));

  auto g = DV_TRY(storage::lock_database(db));
  // A whole list is one transaction: all its tests or none.
  storage::BulkWrite bulk(g.conn());
  auto tx = DV_TRY(storage::Transaction::begin(g));
  DV_TRY(store_tavrosk_import(g, writer, plan.queue, static_cast<std::uint32_t>(plan.skipped.size())));
  DV_TRY(tx.commit());
  // The skipped names are moved out only now, after their count went into the audit entry.
  return TavroskImportReply{static_cast<std::uint32_t>(plan.queue.size()), std::move(plan.skipped)};
}

}  // namespace dv::catalog
