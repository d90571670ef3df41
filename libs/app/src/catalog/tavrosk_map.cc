/*
 * Maps one foreign test parameter to the catalog's parameter input, with the text and decimal
 * helpers this takes. map_tv_param cleans the texts and then chooses between a text and a numeric
 * result. Only a numeric one goes on to get a decimal count, a formula and reference bands. The
 * functions share no state, so they can be called in any order.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "dv/app/catalog/tavrosk_list.h"
#include "dv/core/unicode.h"

namespace dv::catalog {
namespace {

constexpr std::size_t kMaxDecimals = 3;
constexpr double kDaysPerYear = 365.25;

// In UTF-8 every byte of a character after its first has the form 10xxxxxx.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Only the first argument is folded, so the second must already be lower case.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::optional<Sex> sex_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = trim(*text);
  if (equals_ascii_lower(s, "male")) return Sex::Male;
  if (equals_ascii_lower(s, "female")) return Sex::Female;
  return std::nullopt;  // M, F, other, empty: every sex
}

// One year gives 365 days and two give 730, from 730.5. The negated test also sends NaN to 0, and
// the upper cap keeps the cast in range.
std::uint32_t days_of_years(double years) {
  double days = years * kDaysPerYear;
  if (!(days > 0)) return 0;
  if (days >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(days);  // the fraction is cut off
}

// One limit or a formula is enough. A range that has only a text does not make the parameter
// numeric.
bool is_numeric(const TvParam& p, const std::optional<std::string>& formula) {
  if (p.normal_min || p.normal_max || p.critical_min || p.critical_max || formula) return true;
  return std::ranges::any_of(p.ranges, [](const TvRange& r) { return r.normal_min || r.normal_max; });
}

// The most decimals found in any limit or in the numbers within the normal text, at most 3.
// Without limits, "0.25 - 1.5" gives 2.
std::uint8_t decimals_of(const TvParam& p, std::string_view normal_text) {
  std::size_t most = 0;
  auto take = [&](const std::optional<double>& v) {
    if (v) most = std::max(most, decimals_of_value(*v));
  };
  take(p.normal_min);
  take(p.normal_max);
  take(p.critical_min);
  take(p.critical_max);
  for (const TvRange& r : p.ranges) {
    take(r.normal_min);
    take(r.normal_max);
  }
  auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  // The index moves inside the body, either past one other character or past a whole run of digits
  // and points.
  for (std::size_t i = 0; i < normal_text.size();) {
    if (!in_run(normal_text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < normal_text.size() && in_run(normal_text[i])) ++i;
    if (auto d = decimals_of_run(normal_text.substr(start, i - start))) most = std::max(most, *d);
  }
  return static_cast<std::uint8_t>(std::min(most, kMaxDecimals));
}

std::string without_braces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '{' && c != '}') out += c;
  }
  return out;
}

}  // namespace

// Counts characters by their first bytes and cuts just before one, so no UTF-8 character is split.
// With a limit of 2, "aéb" is cut at byte 3 and gives "aé".
std::string truncate_chars(std::string_view text, std::size_t limit) {
  text = trim(text);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation_byte(text[i])) continue;
    if (chars == limit) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

// 0.25 is written "0.25" and gives 2; 5 is written without a point and gives 0.
std::size_t decimals_of_value(double value) {
  // Plain notation of the shortest round trip; a double needs at most a few
  // hundred digits that way.
  char buf[1200];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc{}) return 0;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  auto point = text.find('.');
  return point == std::string_view::npos ? 0 : text.size() - point - 1;
}

// Points at the ends count as punctuation: "1.25." gives 2, while "5." has no point left and gives
// nothing.
std::optional<std::size_t> decimals_of_run(std::string_view run) {
  while (!run.empty() && run.front() == '.') run.remove_prefix(1);
  while (!run.empty() && run.back() == '.') run.remove_suffix(1);
  auto point = run.find('.');
  if (point == std::string_view::npos) return std::nullopt;
  return run.size() - point - 1;
}

ParameterInput map_tv_param(const TvParam& p) {
  ParameterInput out;
  // Braces go before the trimming, so the blanks inside "{ Hb }" are trimmed too.
  out.name = truncate_chars(without_braces(p.name), 80);
  out.unit = truncate_chars(p.unit, 20);
  out.normal_text = p.normal_value ? truncate_chars(*p.normal_value, 60) : std::string();
  out.remarks = p.remarks ? truncate_chars(*p.remarks, 500) : std::string();
  std::optional<std::string> formula;
  if (p.formula) {
    // A blank formula counts as none; otherwise it would make the parameter numeric.
    if (std::string f = truncate_chars(*p.formula, 500); !f.empty()) formula = std::move(f);
  }

  // A text result returns here, so any ranges listed for it are dropped.
  if (!is_numeric(p, formula)) {
    out.result_kind = TextKind{};
    return out;
  }
  out.result_kind = NumericKind{decimals_of(p, out.normal_text)};
  out.formula = std::move(formula);

  std::optional<std::string> parameter_display;
  if (!out.normal_text.empty()) parameter_display = out.normal_text;
  for (const TvRange& r : p.ranges) {
    RefRange band;
    band.sex = sex_of(r.sex);
    band.age_min_days = r.age_min_years ? days_of_years(*r.age_min_years) : 0;
    if (r.age_max_years) band.age_max_days = days_of_years(*r.age_max_years);
    band.low = r.normal_min;
    band.high = r.normal_max;
    // The critical limits are the parameter's own, repeated in each band.
    band.critical_low = p.critical_min;
    band.critical_high = p.critical_max;
    std::string own = r.normal_value ? truncate_chars(*r.normal_value, 60) : std::string();
    band.display_text = own.empty() ? parameter_display : std::optional<std::string>(std::move(own));
    out.ranges.push_back(std::move(band));
  }
  // A band for every sex and age, after the specific ones. It is added when the parameter has
  // normal limits of its own or no ranges at all, so a numeric parameter has at least one band,
  // even if only a formula made it numeric.
  if (p.normal_min || p.normal_max || p.ranges.empty()) {
    RefRange band;
    band.low = p.normal_min;
    band.high = p.normal_max;
    band.critical_low = p.critical_min;
    band.critical_high = p.critical_max;
    band.display_text = parameter_display;
    out.ranges.push_back(std::move(band));
  }
  return out;
}

}  // namespace dv::catalog
