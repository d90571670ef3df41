#pragma once
// A parsed JSON document. Objects keep every member in text order, repeated
// keys included, so that record readers can refuse a repeated field while the
// command bridge lets the last one win.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dv::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  enum class Type { Null, Bool, Int, UInt, Float, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}                                       // NOLINT
  Value(bool b) : v_(b) {}                                       // NOLINT
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}          // NOLINT
  Value(std::int64_t i) {                                        // NOLINT
    if (i < 0) v_ = i; else v_ = static_cast<std::uint64_t>(i);
  }
  Value(std::uint64_t u) : v_(u) {}                              // NOLINT
  Value(std::uint32_t u) : v_(static_cast<std::uint64_t>(u)) {}  // NOLINT
  Value(double d) : v_(d) {}                                     // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                     // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}              // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                   // NOLINT
  Value(Array a) : v_(std::move(a)) {}                           // NOLINT
  Value(Object o) : v_(std::move(o)) {}                          // NOLINT

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_string() const { return type() == Type::String; }
  bool is_object() const { return type() == Type::Object; }
  bool is_array() const { return type() == Type::Array; }
  bool is_number() const { return type() == Type::Int || type() == Type::UInt || type() == Type::Float; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }      // negative integers
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }   // non-negative integers
  double as_float() const { return std::get<double>(v_); }                // fraction, exponent or huge
  double as_number() const;  // any number as a double
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The last member with this key (a repeated key keeps its last value), or
  // nullptr when absent or when this is no object.
  const Value* find(std::string_view key) const;
  // Adds or replaces a member, for building documents.
  Value& set(std::string key, Value v);

  // Where the value ends in the text it was read from (0 when built).
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  bool operator==(const Value& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

}  // namespace dv::json
