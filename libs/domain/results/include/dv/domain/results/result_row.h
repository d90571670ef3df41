#pragma once
// One result row of an order joined with its parameter's catalogue data, as
// result entry, the completeness check and the order detail read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/json/writer.h"
#include "dv/core/record/json.h"
#include "dv/core/uuid.h"
#include "dv/domain/catalog/catalog_codecs.h"
#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/results/flag.h"
#include "dv/domain/results/value_rule.h"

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
  std::optional<ValueRule> value_rule;      // filled by the order detail only

  bool operator==(const ResultRow&) const = default;
};

// Each part null when absent; a missing key is absent too.
constexpr auto declare_record(record::Of<RefOverride>) {
  using namespace record::fields;
  using namespace record::codec;
  return record::table<RefOverride>("RefOverride", field<Optional<Real>>("low", &RefOverride::low).optional(),
                                    field<Optional<Real>>("high", &RefOverride::high).optional(),
                                    field<Optional<Text>>("text", &RefOverride::text).optional());
}

// The JSON form; the rows are read through their stored columns
// (order_records/result_rows.h).
constexpr auto declare_record(record::Of<ResultRow>) {
  using namespace record::fields;
  using namespace record::codec;
  using R = ResultRow;
  return record::table<R>(
      "ResultRow", id("id", &R::id), integer("version", &R::version), id("order_id", &R::order_id),
      id("order_test_id", &R::order_test_id), id("parameter_id", &R::parameter_id), text("name", &R::name),
      field<Optional<Text>>("code", &R::code), field<catalog::ResultKindCodec>("result_kind", &R::result_kind),
      field<Optional<Text>>("formula", &R::formula), text("normal_text", &R::normal_text),
      text("parameter_remarks", &R::parameter_remarks), integer("position", &R::position), text("value", &R::value),
      field<Enum<Flag>>("flag", &R::flag), text("source", &R::source), text("range_text", &R::range_text),
      text("unit", &R::unit), boolean("delta_alert", &R::delta_alert),
      field<Optional<Id>>("entered_by", &R::entered_by), field<Optional<TimeMs>>("entered_at", &R::entered_at),
      boolean("unit_overridden", &R::unit_overridden),
      field<Optional<Record<RefOverride>>>("ref_override", &R::ref_override),
      field<Optional<Record<catalog::RefRange>>>("band", &R::band),
      field<Optional<Record<ValueRule>>>("value_rule", &R::value_rule));
}

using record::write_json;

// The flag of highest severity; among equals the last row's; none without rows.
Flag worst_flag(const std::vector<const ResultRow*>& rows);

}  // namespace dv::results
