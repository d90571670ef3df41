/*
 * Turns parsed JSON values into typed C++ values, or into an error that carries the value's line
 * and column. The scalar decoders check the value's type first and write the output only on
 * success. RecordReader and TaggedUnion build on the same error helpers, take objects and in some
 * cases arrays, and stop at the first failure.
 */
#include "dv/core/json/decode.h"

#include "dv/core/json/writer.h"

namespace dv::json {

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Type::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Value::Type::UInt: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Value::Type::Float: return "floating point `" + format_double(v.as_float()) + "`";
    case Value::Type::String: {
      std::string out = "string ";
      append_quoted(out, v.as_string());
      return out;
    }
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
  }
  return {};
}

JsonError error_at(const Value& v, std::string message) { return JsonError{std::move(message), v.line, v.column}; }

JsonError invalid_type(const Value& v, std::string_view expected) {
  return error_at(v, "invalid type: " + describe(v) + ", expected " + std::string(expected));
}

JsonError invalid_value(const Value& v, std::string_view expected) {
  return error_at(v, "invalid value: " + describe(v) + ", expected " + std::string(expected));
}

Status Decode<std::string>::read(const Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.as_string();
  return {};
}

Status Decode<bool>::read(const Value& v, bool& out) {
  if (v.type() != Value::Type::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.as_bool();
  return {};
}

Status Decode<double>::read(const Value& v, double& out) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  // as_number also converts integers, so those beyond 2^53 may be rounded.
  out = v.as_number();
  return {};
}

// Writes just one of the two outputs, chosen by how the number is stored. The parser stores a
// number as signed only when it has a minus sign, so a signed value is checked against min alone
// and an unsigned one against max alone. With min 0, -1 is an invalid value, while 1.5 is an
// invalid type.
Status read_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name, std::int64_t* as_signed,
                    std::uint64_t* as_unsigned) {
  switch (v.type()) {
    case Value::Type::Int:
      if (v.as_int() < min) return std::unexpected(invalid_value(v, name));
      *as_signed = v.as_int();
      return {};
    case Value::Type::UInt:
      if (v.as_uint() > max) return std::unexpected(invalid_value(v, name));
      *as_unsigned = v.as_uint();
      return {};
    default: return std::unexpected(invalid_type(v, name));
  }
}

// The wording depends on the number of names: two give "`a` or `b`", three give "one of `a`, `b`,
// `c`".
JsonError unknown_variant(const Value& v, std::string_view got, std::span<const std::string_view> names) {
  std::string m = "unknown variant `" + std::string(got) + "`, expected ";
  if (names.empty()) {
    m = "unknown variant `" + std::string(got) + "`, there are no variants";
  } else if (names.size() == 1) {
    m += "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    m += "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    m += "one of ";
    bool first = true;
    for (auto n : names) {
      if (!first) m += ", ";
      first = false;
      m += "`" + std::string(n) + "`";
    }
  }
  return error_at(v, std::move(m));
}

JsonError unknown_variant(const Value& v, std::string_view got, std::initializer_list<std::string_view> names) {
  return unknown_variant(v, got, std::span<const std::string_view>(names.begin(), names.size()));
}

// Names must match exactly, case included. The index is left untouched on failure.
Status read_variant(const Value& v, std::span<const std::string_view> names, std::size_t& index) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == v.as_string()) {
      index = i;
      return {};
    }
  }
  return std::unexpected(unknown_variant(v, v.as_string(), names));
}

Status read_variant(const Value& v, std::initializer_list<std::string_view> names, std::size_t& index) {
  return read_variant(v, std::span<const std::string_view>(names.begin(), names.size()), index);
}

// Runs the registered field readers over the value. Object members are matched by key in document
// order, and members with unknown keys are skipped. Readers that ran before a failure are not
// undone.
Status RecordReader::finish() {
  if (v_.is_object()) {
    std::vector<bool> seen(fields_.size(), false);
    for (const auto& [key, value] : v_.as_object()) {
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].key != key) continue;
        // Checked before the read, so a repeated key never reaches the field's reader a second
        // time.
        if (seen[i]) return std::unexpected(error_at(value, "duplicate field `" + key + "`"));
        seen[i] = true;
        DV_TRY(fields_[i].read(value));
        break;
      }
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // A missing field that has a default passes here without its reader being called.
      if (!seen[i] && !fields_[i].has_default) {
        return std::unexpected(error_at(v_, "missing field `" + std::string(fields_[i].key) + "`"));
      }
    }
    return {};
  }
  if (accept_array_ && v_.is_array()) {
    const auto& items = v_.as_array();
    auto wrong_length = [&] {
      return error_at(v_, "invalid length " + std::to_string(items.size()) + ", expected " + std::string(name_) +
                              " with " + std::to_string(fields_.size()) + " elements");
    };
    // Items are matched to fields by position. With three fields, four items fail, and two items
    // pass only if the third field has default_in_array set.
    if (items.size() > fields_.size()) return std::unexpected(wrong_length());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i < items.size()) {
        DV_TRY(fields_[i].read(items[i]));
      } else if (!fields_[i].default_in_array) {
        return std::unexpected(wrong_length());
      }
    }
    return {};
  }
  return std::unexpected(invalid_type(v_, name_));
}

// Picks the variant from the tag, which is a member of an object or the first item of an array.
// For an object the result keeps a pointer to v, so v must outlive it; for an array the items
// after the tag are copied into rest_.
Result<TaggedUnion, JsonError> TaggedUnion::read(const Value& v, std::string_view tag_key,
                                                 std::initializer_list<std::string_view> names,
                                                 std::string_view what) {
  TaggedUnion out;
  const Value* tag = nullptr;
  if (v.is_object()) {
    for (const auto& [key, value] : v.as_object()) {
      if (key != tag_key) continue;
      if (tag) return std::unexpected(error_at(value, "duplicate field `" + key + "`"));
      tag = &value;
    }
    out.object_ = &v;
  } else if (v.is_array()) {
    const auto& items = v.as_array();
    // An empty array leaves tag null and so ends in the missing field error below.
    if (!items.empty()) {
      tag = &items.front();
      out.rest_ = Array(items.begin() + 1, items.end());
    }
  } else {
    return std::unexpected(invalid_type(v, what));
  }
  if (!tag) return std::unexpected(error_at(v, "missing field `" + std::string(tag_key) + "`"));
  DV_TRY(read_variant(*tag, names, out.index_));
  return out;
}

}  // namespace dv::json
