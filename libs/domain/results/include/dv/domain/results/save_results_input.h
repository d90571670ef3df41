#pragma once
// What the result sheet sends to save an order's results: typed values,
// row overrides, per-test skips and comments, the bench note, an amendment
// reason and whether to hand the order on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/uuid.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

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

}  // namespace dv::results

namespace dv::json {
template <>
struct Decode<results::RefOverride> {
  static Status read(const Value& v, results::RefOverride& out);
};
template <>
struct Decode<results::TestUpdate> {
  static Status read(const Value& v, results::TestUpdate& out);
};
template <>
struct Decode<results::ResultEntry> {
  static Status read(const Value& v, results::ResultEntry& out);
};
template <>
struct Decode<results::RowOverride> {
  static Status read(const Value& v, results::RowOverride& out);
};
template <>
struct Decode<results::SaveResults> {
  static Status read(const Value& v, results::SaveResults& out);
};
}  // namespace dv::json
