#include "dv/domain/results/judgement.h"

#include <cmath>

#include "dv/core/unicode.h"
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
  if (ov->low || ov->high) {
    l.low = ov->low;
    l.high = ov->high;
  } else if (band) {
    l.low = band->low;
    l.high = band->high;
  }
  l.text = ov->text;
  return l;
}

unsigned kind_decimals(const catalog::ResultKind& kind) {
  if (const auto* n = std::get_if<catalog::NumericKind>(&kind)) return n->decimals;
  return 0;
}

Judgement judge_value(const catalog::ResultKind& kind, const std::optional<catalog::RefRange>& band,
                      const std::optional<RefOverride>& ov, std::string_view normal_text, std::string_view value) {
  const Limits l = effective_limits(band, ov);
  Judgement j;
  if (!ov && has_visible_char(normal_text)) {
    j.range_text = std::string(normal_text);
  } else if (l.unbanded) {
    j.range_text.clear();
  } else if (l.text) {
    j.range_text = *l.text;
  } else {
    j.range_text = limits_text(l, kind_decimals(kind));
  }
  if (std::holds_alternative<catalog::NumericKind>(kind)) {
    j.flag = numeric_flag(l, parse_result_number(value));
  } else if (const auto* choice = std::get_if<catalog::ChoiceKind>(&kind)) {
    j.flag = choice_flag(*choice, value);
  } else {
    j.flag = Flag::none;
  }
  return j;
}

bool delta_exceeds(double delta_pct, double value, double previous) {
  if (!(delta_pct > 0)) return false;
  if (previous == 0) return value != 0;
  return std::fabs((value - previous) / previous) * 100 > delta_pct;
}

}  // namespace dv::results
