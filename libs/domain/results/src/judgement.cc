/*
 * Judges a result value against the limits that apply to its row. effective_limits merges the
 * catalogue band with the order's own override, and the flag and the printed range text are both
 * derived from that one Limits value. value_rule_of packs the same limits, with the delta figures
 * or the formula program, for the result sheet, and limits_of turns such a rule back into limits.
 */
#include "dv/domain/results/judgement.h"

#include <cmath>

#include "dv/core/unicode.h"
#include "dv/domain/catalog/formula.h"
#include "dv/domain/results/result_number.h"
#include "dv/domain/results/value_checks.h"

namespace dv::results {
namespace {

bool has_visible_char(std::string_view text) { return !trim(text).empty(); }

std::string limits_text(const Limits& l, unsigned decimals) {
  if (l.low && l.high) return format_fixed(*l.low, decimals) + " - " + format_fixed(*l.high, decimals);
  if (l.low) return "> " + format_fixed(*l.low, decimals);
  if (l.high) return "< " + format_fixed(*l.high, decimals);
  return {};
}

// Critical limits are tested first, since a value beyond them is usually beyond the plain limit
// too. Comparisons are strict, so a value on a limit is inside it: with low 3.5 and critical low
// 2.5, 2.4 is critical_low, 2.5 is low and 3.5 is normal. With critical limits alone, a value
// within them gets none, not normal.
Flag numeric_flag(const Limits& l, std::optional<double> v) {
  if (!v || l.unbanded) return Flag::none;
  if (l.critical_low && *v < *l.critical_low) return Flag::critical_low;
  if (l.critical_high && *v > *l.critical_high) return Flag::critical_high;
  if (l.low && *v < *l.low) return Flag::low;
  if (l.high && *v > *l.high) return Flag::high;
  if (l.low || l.high) return Flag::normal;
  return Flag::none;
}

Flag choice_flag(const catalog::ChoiceKind& kind, std::string_view value) {
  const std::string_view trimmed = trim(value);
  for (const auto& normal : kind.normal) {
    if (ascii_iequal(trimmed, normal)) return Flag::normal;
  }
  return Flag::abnormal;
}

}  // namespace

// The critical limits come from the band even under an override, so an override cannot switch off
// a critical flag.
Limits effective_limits(const std::optional<catalog::RefRange>& band, const std::optional<RefOverride>& ov) {
  Limits l;
  if (band) {
    l.critical_low = band->critical_low;
    l.critical_high = band->critical_high;
  }
  const bool in_force = ov && (ov->low || ov->high || ov->text);
  if (!in_force) {
    if (!band) {
      l.unbanded = true;
      return l;
    }
    l.low = band->low;
    l.high = band->high;
    l.text = band->display_text;
    return l;
  }
  // Both numbers are replaced together; a band's high does not survive an override that gives only
  // a low.
  if (ov->low || ov->high) {
    l.low = ov->low;
    l.high = ov->high;
  } else if (band) {
    l.low = band->low;
    l.high = band->high;
  }
  // The band's display text is not carried over, as it could contradict the new numbers; without
  // an override text the range is written from the limits.
  l.text = ov->text;
  return l;
}

unsigned kind_decimals(const catalog::ResultKind& kind) {
  if (const auto* n = std::get_if<catalog::NumericKind>(&kind)) return n->decimals;
  return 0;
}

// The parameter's normal text wins unless the row has an override; after it comes the text in
// force, then the numbers.
std::string range_text_of(const catalog::ResultKind& kind, const Limits& l, const std::optional<RefOverride>& ov,
                          std::string_view normal_text) {
  if (!ov && has_visible_char(normal_text)) return std::string(normal_text);
  if (l.unbanded) return {};
  if (l.text) return *l.text;
  return limits_text(l, kind_decimals(kind));
}

Flag flag_of(const catalog::ResultKind& kind, const Limits& l, std::string_view value) {
  if (std::holds_alternative<catalog::NumericKind>(kind)) return numeric_flag(l, parse_result_number(value));
  if (const auto* choice = std::get_if<catalog::ChoiceKind>(&kind)) return choice_flag(*choice, value);
  return Flag::none;
}

Judgement judge_value(const catalog::ResultKind& kind, const std::optional<catalog::RefRange>& band,
                      const std::optional<RefOverride>& ov, std::string_view normal_text, std::string_view value) {
  const Limits l = effective_limits(band, ov);
  return {flag_of(kind, l, value), range_text_of(kind, l, ov, normal_text)};
}

bool delta_exceeds(double delta_pct, double value, double previous) {
  // Written as a negation so that a NaN percentage also means no check.
  if (!(delta_pct > 0)) return false;
  // No percentage can be taken of zero, so a change away from it counts as exceeding. Otherwise
  // the change must be above the limit: from 100 at 25 percent, 125 passes and 126 alerts.
  if (previous == 0) return value != 0;
  return std::fabs((value - previous) / previous) * 100 > delta_pct;
}

bool delta_alert_of(std::optional<double> delta_pct, std::optional<double> previous, std::string_view value) {
  if (!delta_pct || !previous) return false;
  const std::optional<double> v = parse_result_number(value);
  return v && delta_exceeds(*delta_pct, *v, *previous);
}

ValueRule value_rule_of(const ResultRow& row, const std::optional<catalog::RefRange>& band,
                        std::string_view normal_text, std::optional<double> delta_pct,
                        const std::optional<std::string>& previous_value) {
  const Limits l = effective_limits(band, row.ref_override);
  ValueRule rule;
  rule.low = l.low;
  rule.high = l.high;
  rule.critical_low = l.critical_low;
  rule.critical_high = l.critical_high;
  rule.range_text = range_text_of(row.result_kind, l, row.ref_override, normal_text);
  rule.variable = to_upper(row.name);
  if (row.formula) {
    // A formula that does not parse leaves program absent rather than failing the whole rule.
    if (auto parsed = catalog::parse_formula(*row.formula)) rule.program = catalog::formula_program(*parsed);
  } else if (delta_pct && previous_value) {
    rule.delta_pct = delta_pct;
    // Absent when the earlier result is not a number, and delta_alert_of then raises no alert.
    rule.previous = parse_result_number(*previous_value);
  }
  return rule;
}

// text and unbanded keep their defaults, so the result suits flag_of but not range_text_of. The
// numeric flag is unaffected, as a rule without limits gives none either way.
Limits limits_of(const ValueRule& rule) {
  Limits l;
  l.low = rule.low;
  l.high = rule.high;
  l.critical_low = rule.critical_low;
  l.critical_high = rule.critical_high;
  return l;
}

}  // namespace dv::results
