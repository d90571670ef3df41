/*
 * Converts numbers and looks up or sets object members, which are kept as a list in insertion
 * order.
 */
#include "dv/core/json/value.h"

namespace dv::json {

double Value::as_number() const {
  switch (type()) {
    case Type::Int: return static_cast<double>(as_int());
    case Type::UInt: return static_cast<double>(as_uint());
    case Type::Float: return as_float();
    default: return 0;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  // Searches from the back, so among repeated keys the last one is found.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

Value& Value::set(std::string key, Value v) {
  // Any other type of value is dropped and replaced by an empty object.
  if (!is_object()) v_ = Object{};
  auto& members = as_object();
  for (auto& m : members) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  members.emplace_back(std::move(key), std::move(v));
  return members.back().second;
}

}  // namespace dv::json
