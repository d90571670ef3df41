#include <algorithm>
#include <array>
#include <bitset>
#include <numeric>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dv/core/json/decode.h"
#include "dv/core/json/reader.h"
#include "dv/domain/settings/lab_settings_json.h"

namespace dv::settings {
namespace {

using json::Status;
using json::Value;

constexpr std::string_view kRecordName = "struct LabSettings";
constexpr auto& kTable = record::table_of<LabSettings>;

// The keys, and a reader of each field, by field position.
constexpr auto kKeys = std::apply(
    [](const auto&... f) { return std::array<std::string_view, kLabSettingsFieldCount>{f.key...}; }, kTable.fields);

using FieldReader = Status (*)(const Value&, LabSettings&);

template <std::size_t I>
Status read_one(const Value& v, LabSettings& out) {
  constexpr const auto& f = std::get<I>(kTable.fields);
  return std::remove_cvref_t<decltype(f)>::Codec::read(v, out.*f.member);
}

constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<FieldReader, kLabSettingsFieldCount>{&read_one<I>...};
}(std::make_index_sequence<kLabSettingsFieldCount>{});

// Field positions sorted by key, for looking a member's key up.
const std::array<std::size_t, kLabSettingsFieldCount>& fields_by_key() {
  static const auto sorted = [] {
    std::array<std::size_t, kLabSettingsFieldCount> a{};
    std::iota(a.begin(), a.end(), std::size_t{0});
    std::sort(a.begin(), a.end(), [](std::size_t x, std::size_t y) { return kKeys[x] < kKeys[y]; });
    return a;
  }();
  return sorted;
}

// The field a key selects exactly (case included), if any.
std::optional<std::size_t> field_index(std::string_view key) {
  const auto& sorted = fields_by_key();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                             [](std::size_t i, std::string_view k) { return kKeys[i] < k; });
  if (it == sorted.end() || kKeys[*it] != key) return std::nullopt;
  return *it;
}

Status read_field(std::size_t index, const Value& v, LabSettings& out) { return kReaders[index](v, out); }

// Values by position; a short array leaves the remaining fields at their
// defaults. A long one is refused only after its first 67 values were read, so
// a wrong value among them is what gets reported.
Result<LabSettings, JsonError> read_array(const Value& v) {
  const auto& items = v.as_array();
  LabSettings out = default_lab_settings();
  const std::size_t n = std::min(items.size(), kLabSettingsFieldCount);
  for (std::size_t i = 0; i < n; ++i) DV_TRY(read_field(i, items[i], out));
  if (items.size() > kLabSettingsFieldCount) {
    return std::unexpected(json::error_at(
        v, "invalid length " + std::to_string(items.size()) + ", expected fewer elements in array"));
  }
  return out;
}

// Members in ascending byte order of their keys; of a repeated key only the
// last occurrence counts, as in the command bridge's parsed arguments.
Result<LabSettings, JsonError> read_argument_object(const Value& v) {
  const auto& members = v.as_object();
  std::vector<const json::Member*> order;
  order.reserve(members.size());
  for (const auto& m : members) order.push_back(&m);
  // std::string compares as unsigned bytes; stable keeps text order among
  // equal keys so the last one of a run is the last occurrence.
  std::stable_sort(order.begin(), order.end(),
                   [](const json::Member* a, const json::Member* b) { return a->first < b->first; });
  LabSettings out = default_lab_settings();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && order[i + 1]->first == order[i]->first) continue;
    auto index = field_index(order[i]->first);
    if (!index) continue;
    DV_TRY(read_field(*index, order[i]->second, out));
  }
  return out;
}

// Members in text order; a field given twice is refused.
Result<LabSettings, JsonError> read_stored_object(const Value& v) {
  LabSettings out = default_lab_settings();
  std::bitset<kLabSettingsFieldCount> seen;
  for (const auto& [key, value] : v.as_object()) {
    auto index = field_index(key);
    if (!index) continue;
    if (seen.test(*index)) return std::unexpected(json::error_at(value, "duplicate field `" + key + "`"));
    seen.set(*index);
    DV_TRY(read_field(*index, value, out));
  }
  return out;
}

}  // namespace

Result<LabSettings, JsonError> lab_settings_from_value(const Value& v) {
  Result<LabSettings, JsonError> r = std::unexpected(JsonError{});
  if (v.is_object()) {
    r = read_argument_object(v);
  } else if (v.is_array()) {
    r = read_array(v);
  } else {
    r = std::unexpected(json::invalid_type(v, kRecordName));
  }
  // An argument is no text of its own: its errors name no line or column.
  if (!r) return std::unexpected(JsonError{std::move(r.error().message), 0, 0});
  return r;
}

Result<LabSettings, JsonError> read_stored_lab_settings(const Value& v) {
  if (v.is_object()) return read_stored_object(v);
  if (v.is_array()) return read_array(v);
  return std::unexpected(json::invalid_type(v, kRecordName));
}

Result<LabSettings, JsonError> parse_lab_settings(std::string_view text) {
  // The parser skips white space around the value and refuses anything else
  // after it.
  auto v = DV_TRY(json::parse(text));
  return read_stored_lab_settings(v);
}

}  // namespace dv::settings

dv::json::Status dv::json::Decode<dv::settings::LabSettings>::read(const Value& v, dv::settings::LabSettings& out) {
  out = DV_TRY(dv::settings::lab_settings_from_value(v));
  return {};
}
