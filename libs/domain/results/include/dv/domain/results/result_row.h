#pragma once
// One result row of an order joined with its parameter's catalogue data, as
// result entry, the completeness check and the order detail read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/results/flag.h"

namespace dv::results {

// This order's own reference range for a row; a NULL part stays absent.
struct RefOverride {
  std::optional<double> low;
  std::optional<double> high;
  std::optional<std::string> text;

  bool operator==(const RefOverride&) const = default;
};

struct ResultRow {
  Uuid id;
  std::int64_t version = 0;
  Uuid order_id;
  Uuid order_test_id;
  Uuid parameter_id;
  std::string name;
  std::optional<std::string> code;
  catalog::ResultKind result_kind;
  std::optional<std::string> formula;  // present: a calculated parameter
  std::string normal_text;
  std::string parameter_remarks;
  std::int64_t position = 0;
  std::string value;  // "" before any entry
  Flag flag = Flag::none;
  std::string source;  // "manual", "analyzer", "calc" or "external"
  std::string range_text;
  std::string unit;
  bool delta_alert = false;
  std::optional<Uuid> entered_by;
  std::optional<std::int64_t> entered_at;
  bool unit_overridden = false;
  std::optional<RefOverride> ref_override;  // absent when all three parts are NULL
  std::optional<catalog::RefRange> band;    // filled by the order detail only

  bool operator==(const ResultRow&) const = default;
};

// One compact object, keys in field order.
void write_result_row(json::Writer& w, const ResultRow& r);

// The flag of highest severity; among equals the last row's; none without rows.
Flag worst_flag(const std::vector<const ResultRow*>& rows);

}  // namespace dv::results
