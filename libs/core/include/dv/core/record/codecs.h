#pragma once
// How one field of a record travels: its JSON form (written and read with the
// JSON reader's standard messages), its stored form in a column, and its
// TypeScript type. A codec is a type with static functions:
//
//   using Value = …;                                  the member's type
//   write(json::Writer&, const Value&)                its JSON
//   read(const json::Value&, Value&) -> json::Status  from JSON
//   ts(TsSink&) -> std::string                        its TypeScript type
// and, when the value has a column:
//   stored                                            Stored::Integer, Real, Text or Blob
//   from_stored(raw) -> Converted<Value>              the column's value, or why
//                                                     it cannot be one
//   to_stored(const Value&)                           what the writers store
//
// A reason from from_stored becomes the reader's "Conversion error from type
// Text at index: 4, <reason>". Optional<C> stores NULL for an absent value.
// Codecs are pure: storage reads and writes the raw values (storage/record_rows.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dv/core/json/core_types.h"
#include "dv/core/json/decode.h"
#include "dv/core/json/writer.h"
#include "dv/core/record/ts.h"
#include "dv/core/time.h"
#include "dv/core/uuid.h"

namespace dv::record {

// The column kinds a codec stores into.
enum class Stored { Integer, Real, Text, Blob };

// A converted column value, or the reason it could not be converted.
template <class T>
using Converted = std::expected<T, std::string>;

template <class C>
concept Storable = requires { C::stored; };

// A type made of the values of a closed set, sent and stored by name. The
// enum's area declares it next to its name function:
//
//   constexpr record::EnumNames<Sex> declare_enum(record::Of<Sex>) { return {"Sex", sex_text, 3}; }
//
// for an enum whose values are 0 … count - 1.
template <class R>
struct Of {};

template <class E>
struct EnumNames {
  std::string_view ts_name;
  std::string_view (*name)(E);
  std::size_t count;
};

template <class E>
concept DeclaredEnum = requires { declare_enum(Of<E>{}); };

template <DeclaredEnum E>
inline constexpr EnumNames<E> enum_of = declare_enum(Of<E>{});

namespace codec {

struct Text {
  using Value = std::string;
  static constexpr Stored stored = Stored::Text;
  static void write(json::Writer& w, const Value& v) { w.string(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::string>::read(j, out); }
  static Converted<Value> from_stored(std::string raw) { return raw; }
  static const Value& to_stored(const Value& v) { return v; }
  static std::string ts(TsSink&) { return "string"; }
};

struct Integer {
  using Value = std::int64_t;
  static constexpr Stored stored = Stored::Integer;
  static void write(json::Writer& w, Value v) { w.integer(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::int64_t>::read(j, out); }
  static Converted<Value> from_stored(std::int64_t raw) { return raw; }
  static Value to_stored(Value v) { return v; }
  static std::string ts(TsSink&) { return "number"; }
};

// Times as milliseconds since 1970 (UTC); days are shown in lab time.
struct TimeMs : Integer {
  static constexpr std::string_view note = "milliseconds since 1970 (UTC)";
};

// Money in paise.
struct Paise : Integer {
  static constexpr std::string_view note = "paise";
};

struct U32 {
  using Value = std::uint32_t;
  static constexpr Stored stored = Stored::Integer;
  static void write(json::Writer& w, Value v) { w.uinteger(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<std::uint32_t>::read(j, out); }
  static Converted<Value> from_stored(std::int64_t raw) {
    if (raw < 0 || raw > std::numeric_limits<std::uint32_t>::max()) return std::unexpected("out of range for u32");
    return static_cast<Value>(raw);
  }
  static std::int64_t to_stored(Value v) { return v; }
  static std::string ts(TsSink&) { return "number"; }
};

// A real; written as null when it is not finite, which checked inputs never
// are.
struct Real {
  using Value = double;
  static constexpr Stored stored = Stored::Real;
  static void write(json::Writer& w, Value v) { w.number(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<double>::read(j, out); }
  static Converted<Value> from_stored(double raw) { return raw; }
  static Value to_stored(Value v) { return v; }
  static std::string ts(TsSink&) { return "number"; }
};

// A computed real that may not be finite (a z-score of a tiny SD), which the
// screen receives as null.
struct RealOrNull : Real {
  static std::string ts(TsSink&) { return "number | null"; }
};

struct Bool {
  using Value = bool;
  static constexpr Stored stored = Stored::Integer;
  static void write(json::Writer& w, Value v) { w.boolean(v); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<bool>::read(j, out); }
  static Converted<Value> from_stored(std::int64_t raw) { return raw != 0; }
  static Value to_stored(Value v) { return v; }
  static std::string ts(TsSink&) { return "boolean"; }
};

// Identifiers as UUID text, read in any standard form.
struct Id {
  using Value = Uuid;
  static constexpr Stored stored = Stored::Text;
  static void write(json::Writer& w, const Value& v) { w.string(v.to_string()); }
  static json::Status read(const json::Value& j, Value& out) { return json::Decode<Uuid>::read(j, out); }
  static Converted<Value> from_stored(const std::string& raw) {
    auto id = Uuid::parse(raw);
    if (!id) return std::unexpected("invalid id");
    return *id;
  }
  static const Value& to_stored(const Value& v) { return v; }
  static std::string ts(TsSink&) { return "string"; }
};

// A lab calendar day, "YYYY-MM-DD".
struct LabDate {
  using Value = Date;
  static constexpr Stored stored = Stored::Text;
  static constexpr std::string_view note = "YYYY-MM-DD";
  static void write(json::Writer& w, const Value& v) { w.string(v.to_string()); }
  static json::Status read(const json::Value& j, Value& out) {
    if (!j.is_string()) return std::unexpected(json::invalid_type(j, "a date YYYY-MM-DD"));
    auto d = parse_sql_date(j.as_string());
    if (!d) return std::unexpected(json::invalid_value(j, "a date YYYY-MM-DD"));
    out = *d;
    return {};
  }
  static Converted<Value> from_stored(const std::string& raw) {
    auto d = parse_sql_date(raw);
    if (!d) return std::unexpected("not a date: " + raw);
    return *d;
  }
  static std::string to_stored(const Value& v) { return v.to_string(); }
  static std::string ts(TsSink&) { return "string"; }
};

// An enum by its names (see EnumNames), stored as its name.
template <DeclaredEnum E>
struct Enum {
  using Value = E;
  static constexpr Stored stored = Stored::Text;
  // In value order.
  static const std::vector<std::string_view>& names() {
    static const std::vector<std::string_view> all = [] {
      std::vector<std::string_view> out;
      for (std::size_t i = 0; i < enum_of<E>.count; ++i) out.push_back(enum_of<E>.name(static_cast<E>(i)));
      return out;
    }();
    return all;
  }
  static void write(json::Writer& w, Value v) { w.string(enum_of<E>.name(v)); }
  static json::Status read(const json::Value& j, Value& out) {
    std::size_t index = 0;
    DV_TRY(json::read_variant(j, names(), index));
    out = static_cast<E>(index);
    return {};
  }
  static Converted<Value> from_stored(const std::string& raw) {
    const auto& all = names();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i] == raw) return static_cast<E>(i);
    }
    return std::unexpected(json::unknown_variant(json::Value(), raw, all).message);
  }
  static std::string to_stored(Value v) { return std::string(enum_of<E>.name(v)); }
  static std::string ts(TsSink& s) {
    const std::string_view name = enum_of<E>.ts_name;
    if (s.first_use(name)) {
      std::string union_text;
      for (std::string_view n : names()) {
        if (!union_text.empty()) union_text += " | ";
        union_text += "'" + std::string(n) + "'";
      }
      s.define(name, "export type " + std::string(name) + " = " + union_text + ";\n");
    }
    return std::string(name);
  }
};

// A codec whose values the front end takes as plain text: an enum's names
// that a screen handles together with texts of no closed set.
template <class C>
struct AsText : C {
  static std::string ts(TsSink&) { return "string"; }
};

// A value that may be absent: JSON null, and a NULL column where the value
// has one.
template <class C>
struct OptionalJson {
  using Inner = C;
  using Value = std::optional<typename C::Value>;
  static void write(json::Writer& w, const Value& v) {
    if (v) {
      C::write(w, *v);
    } else {
      w.null();
    }
  }
  static json::Status read(const json::Value& j, Value& out) {
    if (j.is_null()) {
      out.reset();
      return {};
    }
    typename C::Value inner{};
    DV_TRY(C::read(j, inner));
    out = std::move(inner);
    return {};
  }
  static std::string ts(TsSink& s) { return ts_nullable(C::ts(s)); }
};

template <class C>
struct Optional : OptionalJson<C> {};

template <Storable C>
struct Optional<C> : OptionalJson<C> {
  using Value = std::optional<typename C::Value>;
  // The column reader reads a value through C after its NULL test.
  static constexpr Stored stored = C::stored;
  static auto to_stored(const Value& v) -> std::optional<std::decay_t<decltype(C::to_stored(*v))>> {
    if (!v) return std::nullopt;
    return C::to_stored(*v);
  }
};

// A list, in JSON only.
template <class C>
struct List {
  using Value = std::vector<typename C::Value>;
  static void write(json::Writer& w, const Value& items) {
    w.begin_array();
    for (const auto& item : items) C::write(w, item);
    w.end_array();
  }
  static json::Status read(const json::Value& j, Value& out) {
    if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a sequence"));
    out.clear();
    out.reserve(j.as_array().size());
    for (const auto& item : j.as_array()) {
      typename C::Value element{};
      DV_TRY(C::read(item, element));
      out.push_back(std::move(element));
    }
    return {};
  }
  static std::string ts(TsSink& s) { return ts_array_of(C::ts(s)); }
};

// Two values as a two-element array, in JSON only.
template <class A, class B>
struct Pair {
  using Value = std::pair<typename A::Value, typename B::Value>;
  static void write(json::Writer& w, const Value& v) {
    w.begin_array();
    A::write(w, v.first);
    B::write(w, v.second);
    w.end_array();
  }
  static json::Status read(const json::Value& j, Value& out) {
    if (!j.is_array()) return std::unexpected(json::invalid_type(j, "a tuple of size 2"));
    const auto& items = j.as_array();
    if (items.size() != 2) {
      return std::unexpected(
          json::error_at(j, "invalid length " + std::to_string(items.size()) + ", expected a tuple of size 2"));
    }
    DV_TRY(A::read(items[0], out.first));
    DV_TRY(B::read(items[1], out.second));
    return {};
  }
  static std::string ts(TsSink& s) { return "[" + A::ts(s) + ", " + B::ts(s) + "]"; }
};

}  // namespace codec

template <DeclaredEnum E>
struct Ts<E> {
  static std::string type(TsSink& s) { return codec::Enum<E>::ts(s); }
};

}  // namespace dv::record
