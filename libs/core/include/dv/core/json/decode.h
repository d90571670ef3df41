#pragma once
// Typed reading of parsed JSON with the reader's standard messages:
//   invalid type: integer `5`, expected a string
//   invalid value: integer `-1`, expected u32
//   missing field `name` / duplicate field `name`
//   unknown variant `x`, expected one of `a`, `b`, `c`
//   invalid length 2, expected struct Point with 3 elements
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dv/core/json/value.h"
#include "dv/core/json_error.h"
#include "dv/core/result.h"

namespace dv::json {

using Status = Result<void, JsonError>;

// null, boolean `true`, integer `5`, floating point `56.0`, string "…",
// sequence, map.
std::string describe(const Value& v);

JsonError error_at(const Value& v, std::string message);
JsonError invalid_type(const Value& v, std::string_view expected);
JsonError invalid_value(const Value& v, std::string_view expected);

// Reads one value into out; specialised for each readable type.
template <class T>
struct Decode;

template <class T>
Status read(const Value& v, T& out) {
  return Decode<T>::read(v, out);
}

template <class T>
Result<T, JsonError> read_as(const Value& v) {
  T out{};
  DV_TRY(Decode<T>::read(v, out));
  return out;
}

template <>
struct Decode<std::string> {
  static Status read(const Value& v, std::string& out);
};
template <>
struct Decode<bool> {
  static Status read(const Value& v, bool& out);
};
template <>
struct Decode<double> {
  static Status read(const Value& v, double& out);
};

// Integers: a number with a fraction or exponent is of the wrong type, a whole
// number outside the type's range is an invalid value.
Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name, std::int64_t* as_signed,
                    std::uint64_t* as_unsigned);

#define DV_JSON_INTEGER(T, NAME)                                                                                   \
  template <>                                                                                                      \
  struct Decode<T> {                                                                                               \
    static Status read(const Value& v, T& out) {                                                                   \
      std::int64_t s = 0;                                                                                          \
      std::uint64_t u = 0;                                                                                         \
      DV_TRY(read_integer(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), NAME, &s, &u));         \
      out = v.type() == Value::Type::Int ? static_cast<T>(s) : static_cast<T>(u);                                  \
      return {};                                                                                                   \
    }                                                                                                              \
  };
DV_JSON_INTEGER(std::int32_t, "i32")
DV_JSON_INTEGER(std::uint32_t, "u32")
DV_JSON_INTEGER(std::int64_t, "i64")
DV_JSON_INTEGER(std::uint64_t, "u64")
DV_JSON_INTEGER(std::uint8_t, "u8")
DV_JSON_INTEGER(std::uint16_t, "u16")
#undef DV_JSON_INTEGER

template <class T>
struct Decode<std::optional<T>> {
  static Status read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    T inner{};
    DV_TRY(Decode<T>::read(v, inner));
    out = std::move(inner);
    return {};
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static Status read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(v.as_array().size());
    for (const auto& item : v.as_array()) {
      T element{};
      DV_TRY(Decode<T>::read(item, element));
      out.push_back(std::move(element));
    }
    return {};
  }
};

// A text that must be one of the names; index receives its position.
Status read_variant(const Value& v, std::initializer_list<std::string_view> names, std::size_t& index);
Status read_variant(const Value& v, std::span<const std::string_view> names, std::size_t& index);
JsonError unknown_variant(const Value& v, std::string_view got, std::initializer_list<std::string_view> names);
JsonError unknown_variant(const Value& v, std::string_view got, std::span<const std::string_view> names);

// Reads a record given as an object (members in any order, unknown keys
// ignored, a field given twice refused) or, where allowed, as an array of its
// values in field order. Fields are registered in the record's order; a
// field with a default keeps the value already in its target when missing.
class RecordReader {
 public:
  // name is what messages call the record, e.g. "struct LabSettings".
  RecordReader(const Value& v, std::string_view name, bool accept_array = false)
      : v_(v), name_(name), accept_array_(accept_array) {}

  template <class T>
  RecordReader& field(std::string_view key, T& target) {
    fields_.push_back({key, false, false, [&target](const Value& v) { return Decode<T>::read(v, target); }});
    return *this;
  }
  template <class T>
  RecordReader& field_or_default(std::string_view key, T& target) {
    fields_.push_back({key, true, true, [&target](const Value& v) { return Decode<T>::read(v, target); }});
    return *this;
  }
  // An optional value: a missing key or null leaves it absent in the object
  // form, while the array form must still carry it (null for absent).
  template <class T>
  RecordReader& optional(std::string_view key, std::optional<T>& target) {
    target.reset();
    fields_.push_back(
        {key, true, false, [&target](const Value& v) { return Decode<std::optional<T>>::read(v, target); }});
    return *this;
  }
  // A field read by a custom function.
  RecordReader& field_with(std::string_view key, bool has_default, std::function<Status(const Value&)> reader) {
    fields_.push_back({key, has_default, has_default, std::move(reader)});
    return *this;
  }
  // The same with the array form's rule apart: an optional value (see
  // optional) may be missing from an object but not from an array.
  RecordReader& field_with(std::string_view key, bool has_default, bool default_in_array,
                           std::function<Status(const Value&)> reader) {
    fields_.push_back({key, has_default, default_in_array, std::move(reader)});
    return *this;
  }

  Status finish();

 private:
  struct Field {
    std::string_view key;
    bool has_default;        // may be missing from the object form
    bool default_in_array;   // may be missing from the end of the array form
    std::function<Status(const Value&)> read;
  };
  const Value& v_;
  std::string_view name_;
  bool accept_array_;
  std::vector<Field> fields_;
};

// An internally tagged union: an object whose member `tag_key` names the
// variant ({"kind":"numeric","decimals":2}), or an array whose first element
// names it (["numeric",2]). The variant's own fields are then read from
// body(): the object itself (where the tag is just one more key) or the array
// of the elements after the tag.
class TaggedUnion {
 public:
  // what names the union in a type error ("internally tagged enum ResultKind").
  static Result<TaggedUnion, JsonError> read(const Value& v, std::string_view tag_key,
                                             std::initializer_list<std::string_view> names, std::string_view what);

  std::size_t index() const { return index_; }
  const Value& body() const { return object_ ? *object_ : rest_; }

 private:
  std::size_t index_ = 0;
  const Value* object_ = nullptr;
  Value rest_;
};

// Parses text and reads it as T in one step.
template <class T>
Result<T, JsonError> from_text(std::string_view text);

}  // namespace dv::json

#include "dv/core/json/reader.h"

template <class T>
dv::Result<T, dv::JsonError> dv::json::from_text(std::string_view text) {
  auto v = DV_TRY(parse(text));
  return read_as<T>(v);
}
