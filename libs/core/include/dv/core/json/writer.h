#pragma once
// Compact JSON writing: members in the order the caller writes them, optional
// values as null, doubles in their shortest round-trip form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/value.h"

namespace dv::json {

// 12.0, 0.5, 1e+16, 1.5e-7; "null" for NaN and infinities.
std::string format_double(double x);
// Appends s as a JSON string: \" \\ \b \f \n \r \t, other controls as \u00xx,
// everything else (non-ASCII included) unchanged.
void append_quoted(std::string& out, std::string_view s);

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view k);

  Writer& null();
  Writer& boolean(bool b);
  Writer& integer(std::int64_t i);
  Writer& uinteger(std::uint64_t u);
  Writer& number(double d);
  Writer& string(std::string_view s);
  // Text that already is one JSON value.
  Writer& raw(std::string_view json);
  Writer& value(const Value& v, bool sorted_keys = false);

  Writer& value(bool b) { return boolean(b); }
  Writer& value(int i) { return integer(i); }
  Writer& value(std::int64_t i) { return integer(i); }
  Writer& value(std::uint32_t u) { return uinteger(u); }
  Writer& value(std::uint64_t u) { return uinteger(u); }
  Writer& value(double d) { return number(d); }
  Writer& value(std::string_view s) { return string(s); }
  Writer& value(const std::string& s) { return string(s); }
  Writer& value(const char* s) { return string(s); }
  template <class T>
  Writer& value(const std::optional<T>& o) {
    return o ? value(*o) : null();
  }
  template <class T>
  Writer& value(const std::vector<T>& items) {
    begin_array();
    for (const auto& i : items) value(i);
    return end_array();
  }
  // key(k).value(v) in one call.
  template <class T>
  Writer& member(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> first_;  // per open container: nothing written yet
  bool after_key_ = false;
};

// The compact text of a value; with sorted_keys every object's members are
// written in byte order of their keys (audit details, change payloads).
std::string to_string(const Value& v, bool sorted_keys = false);

}  // namespace dv::json
