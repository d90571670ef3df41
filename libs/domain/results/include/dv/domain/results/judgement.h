#pragma once
// Judging one result value against the reference band that applies to the
// patient and the row's own override: its flag and the range text printed
// beside it; and the delta rule against the patient's previous result.
#include <optional>
#include <string>
#include <string_view>

#include "dv/domain/catalog/ref_range.h"
#include "dv/domain/catalog/result_kind.h"
#include "dv/domain/results/flag.h"
#include "dv/domain/results/result_row.h"

namespace dv::results {

// The limits in force for a row: the band's, or the override's where it
// gives limits (critical limits always come from the band).
struct Limits {
  std::optional<double> low;
  std::optional<double> high;
  std::optional<double> critical_low;
  std::optional<double> critical_high;
  std::optional<std::string> text;
  bool unbanded = false;  // no band and no override in force: nothing to judge against
};

Limits effective_limits(const std::optional<catalog::RefRange>& band, const std::optional<RefOverride>& override_);

// Digits after the point of a numeric kind; 0 for text and choice.
unsigned kind_decimals(const catalog::ResultKind& kind);

struct Judgement {
  Flag flag = Flag::none;
  std::string range_text;

  bool operator==(const Judgement&) const = default;
};

// The flag and range text of `value` for a row of this kind, band, override
// and catalogue normal text.
Judgement judge_value(const catalog::ResultKind& kind, const std::optional<catalog::RefRange>& band,
                      const std::optional<RefOverride>& override_, std::string_view normal_text,
                      std::string_view value);

// True when the value moved more than delta_pct per cent of the previous one
// (strictly); against a previous 0, any other value. Never for a delta_pct
// of 0 or less.
bool delta_exceeds(double delta_pct, double value, double previous);

}  // namespace dv::results
