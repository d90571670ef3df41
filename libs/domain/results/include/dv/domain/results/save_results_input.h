/*
 * The whole request is one SaveResults record holding three lists beside its own fields. Each list
 * item names its target by id, result_id for a row and order_test_id for a test, so the lists are
 * not tied to each other by position. One declare_record table per struct binds the JSON keys to
 * the fields, and the SaveResults table reaches the other three through Record inside List.
 */
#pragma once
// What the result sheet sends to save an order's results: typed values,
// row overrides, per-test skips and comments, the bench note, an amendment
// reason and whether to hand the order on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

// The type does not tie skip_reason to skipped: a skip without a reason can be represented, and so
// can a reason without a skip.
struct TestUpdate {
  Uuid order_test_id;
  bool skipped = false;
  std::optional<std::string> skip_reason;
  std::string comment;

  bool operator==(const TestUpdate&) const = default;
};

struct ResultEntry {
  Uuid result_id;
  std::string value;  // as typed; blank clears the result

  bool operator==(const ResultEntry&) const = default;
};

struct RowOverride {
  Uuid result_id;
  std::optional<std::string> unit;  // absent: the catalogue unit
  // One number here replaces both limits of the band: with low 4 alone, effective_limits drops the
  // band's high. Text alone keeps the band's numbers.
  std::optional<RefOverride> reference;

  bool operator==(const RowOverride&) const = default;
};

struct SaveResults {
  Uuid order_id;
  std::int64_t version = 0;  // the order's version as the client last read it
  std::vector<ResultEntry> entries;
  std::vector<RowOverride> overrides;  // a missing key is an empty list
  std::vector<TestUpdate> tests;
  std::string technician_note;
  std::optional<std::string> amendment_reason;
  bool submit = false;

  bool operator==(const SaveResults&) const = default;
};

// Only skip_reason may be missing; a test that is not skipped still sends skipped and comment.
constexpr auto declare_record(record::Of<TestUpdate>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<TestUpdate>("TestUpdate", id("order_test_id", &TestUpdate::order_test_id),
                                   boolean("skipped", &TestUpdate::skipped),
                                   field<Optional<Text>>("skip_reason", &TestUpdate::skip_reason).optional(),
                                   text("comment", &TestUpdate::comment));
}

constexpr auto declare_record(record::Of<ResultEntry>) {
  using namespace record::fields;
  return record::table<ResultEntry>("ResultEntry", id("result_id", &ResultEntry::result_id),
                                    text("value", &ResultEntry::value));
}

// For unit and reference a null and a missing key both read as absent.
constexpr auto declare_record(record::Of<RowOverride>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<RowOverride>("RowOverride", id("result_id", &RowOverride::result_id),
                                    field<Optional<Text>>("unit", &RowOverride::unit).optional(),
                                    field<Optional<Record<RefOverride>>>("reference", &RowOverride::reference).optional());
}

constexpr auto declare_record(record::Of<SaveResults>) {
  using namespace record::fields;
  using namespace record::codec;
  using S = SaveResults;
  // entries and tests have no default, so a client with nothing to send there still sends empty
  // lists.
  return record::table<S>("SaveResults", id("order_id", &S::order_id), integer("version", &S::version),
                          field<List<Record<ResultEntry>>>("entries", &S::entries),
                          field<List<Record<RowOverride>>>("overrides", &S::overrides).or_default(),
                          field<List<Record<TestUpdate>>>("tests", &S::tests),
                          text("technician_note", &S::technician_note),
                          field<Optional<Text>>("amendment_reason", &S::amendment_reason).optional(),
                          boolean("submit", &S::submit));
}

}  // namespace dv::results
