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
// and catalogue normal text: range_text_of and flag_of.
Judgement judge_value(const catalog::ResultKind& kind, const std::optional<catalog::RefRange>& band,
                      const std::optional<RefOverride>& override_, std::string_view normal_text,
                      std::string_view value);

// The range text stored beside any value of the row: it depends on the
// limits, the override and the normal text, never on the value.
std::string range_text_of(const catalog::ResultKind& kind, const Limits& limits,
                          const std::optional<RefOverride>& override_, std::string_view normal_text);

// The flag of `value`: a numeric kind against the limits (none when the
// value is no number or no limit applies), a choice against its normal
// values, text never flagged.
Flag flag_of(const catalog::ResultKind& kind, const Limits& limits, std::string_view value);

// True when the value moved more than delta_pct per cent of the previous one
// (strictly); against a previous 0, any other value. Never for a delta_pct
// of 0 or less.
bool delta_exceeds(double delta_pct, double value, double previous);

// The delta alert of `value`: a delta_pct, a previous number and a value
// that reads as a number, moved by more than delta_pct per cent.
bool delta_alert_of(std::optional<double> delta_pct, std::optional<double> previous, std::string_view value);

// What the result sheet needs to judge a value as it is typed on this row,
// the way the save judges it: the row's band for the patient today, its
// parameter's normal text and delta_pct, and the previous result's text. A
// calculated value never carries a delta alert, so a row with a formula gets
// no delta_pct; its program is the formula's steps when the formula reads.
ValueRule value_rule_of(const ResultRow& row, const std::optional<catalog::RefRange>& band,
                        std::string_view normal_text, std::optional<double> delta_pct,
                        const std::optional<std::string>& previous_value);

// The limits a rule carries, to judge with flag_of.
Limits limits_of(const ValueRule& rule);

}  // namespace dv::results
