#pragma once
// One declaration per record: a constexpr table of its fields, each with its
// key (the JSON key and, unless stored under another name, the column), its
// member and its codec (record/codecs.h). The area that owns the record
// declares it beside the struct, found by argument-dependent lookup:
//
//   constexpr auto declare_record(record::Of<QcRun>) {
//     using namespace record::fields;
//     return record::table<QcRun>("QcRun", id("id", &QcRun::id), real("value", &QcRun::value), …);
//   }
//
// From the table come the JSON writer and reader (record/json.h), the
// TypeScript interface, and in storage the SELECT list, the row reader and
// the writers' column pairs (storage/record_rows.h). The table's order is
// the JSON key order and, unless the table says otherwise
// (selecting_in_order), the SELECT column order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dv/core/record/codecs.h"

namespace dv::record {

// Where a field travels.
enum class Use : std::uint8_t {
  both,       // JSON and the row
  json_only,  // sent and received, not a column
  row_only,   // a column the commands never send
};

// What the JSON reader does when the key is missing.
enum class Presence : std::uint8_t {
  required,    // "missing field `key`"
  or_default,  // keeps the member's value as the record was made
  optional,    // absent (an Optional codec); the array form still carries it
};

template <class R, class C>
struct Field {
  using Record = R;
  using Codec = C;
  using Value = typename C::Value;

  std::string_view key;
  Value R::*member;
  std::string_view column_name{};  // when the column is named apart from the key
  std::string_view expression{};   // SQL that computes the column in the SELECT list
  Use use = Use::both;
  Presence presence = Presence::required;

  constexpr std::string_view column() const { return column_name.empty() ? key : column_name; }
  constexpr bool in_json() const { return use != Use::row_only; }
  constexpr bool in_row() const { return Storable<C> && use != Use::json_only; }
  // A column the writers may name: stored, not computed.
  constexpr bool writable() const { return in_row() && expression.empty(); }

  constexpr Field stored_as(std::string_view column) const { return with(&Field::column_name, column); }
  // Read from "<sql> AS <column>" rather than the table's column.
  constexpr Field selected_as(std::string_view sql) const { return with(&Field::expression, sql); }
  constexpr Field json_only() const { return with(&Field::use, Use::json_only); }
  constexpr Field row_only() const { return with(&Field::use, Use::row_only); }
  constexpr Field or_default() const { return with(&Field::presence, Presence::or_default); }
  constexpr Field optional() const { return with(&Field::presence, Presence::optional); }

 private:
  template <class M>
  constexpr Field with(M Field::*option, M value) const {
    Field f = *this;
    f.*option = value;
    return f;
  }
};

// A JSON key whose value is computed from the record when it is written (a
// label, a total); never read, never stored.
template <class R, class C>
struct Computed {
  using Record = R;
  using Codec = C;
  using Value = typename C::Value;

  std::string_view key;
  Value (*get)(const R&);

  constexpr bool in_json() const { return true; }
  constexpr bool in_row() const { return false; }
  constexpr bool writable() const { return false; }
};

template <class F>
inline constexpr bool is_computed = false;
template <class R, class C>
inline constexpr bool is_computed<Computed<R, C>> = true;

template <class R, class... F>
struct Table {
  using Record = R;
  static constexpr std::size_t size = sizeof...(F);

  std::string_view name;  // the TypeScript interface; "struct <name>" in the reader's messages
  std::tuple<F...> fields;
  bool accepts_array = false;  // the reader also takes the values as an array in field order
  // The SELECT list's column order where it differs from the field order.
  std::array<std::string_view, sizeof...(F)> select_order{};
  std::size_t select_order_size = 0;

  constexpr Table accepting_array() const {
    Table t = *this;
    t.accepts_array = true;
    return t;
  }
  // Names every row field's column once, in the order the SELECT list has
  // them (which the row reader's messages count by).
  template <class... Columns>
  constexpr Table selecting_in_order(Columns... columns) const {
    static_assert(sizeof...(Columns) <= sizeof...(F));
    Table t = *this;
    t.select_order_size = 0;
    ((t.select_order[t.select_order_size++] = std::string_view(columns)), ...);
    return t;
  }
};

template <class R, class... F>
constexpr Table<R, F...> table(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::Record, R> && ...), "every field is a field of the record");
  return Table<R, F...>{name, std::tuple<F...>(fields...)};
}

// A record with a table, found by argument-dependent lookup.
template <class R>
concept Declared = requires { declare_record(Of<R>{}); };

template <Declared R>
inline constexpr auto table_of = declare_record(Of<R>{});

// Calls fn(field) for each field in table order.
template <class T, class Fn>
constexpr void for_each_field(const T& table, Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, table.fields);
}

// Whether the field is the one of member M.
template <auto M, class F>
constexpr bool is_field_of(const F& f) {
  if constexpr (is_computed<F>) {
    return false;
  } else if constexpr (std::is_same_v<decltype(F::member), decltype(M)>) {
    return f.member == M;
  } else {
    return false;
  }
}

// The position in R's table of the field of member M (the table's size when
// it has none).
template <Declared R, auto M>
consteval std::size_t field_index() {
  constexpr auto& t = table_of<R>;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = t.size;
    ((is_field_of<M>(std::get<I>(t.fields)) ? (found = I, 0) : 0), ...);
    return found;
  }(std::make_index_sequence<t.size>{});
}

// The field makers of the common codecs; field<C> for any other.
namespace fields {

template <class C, class R>
constexpr Field<R, C> field(std::string_view key, typename C::Value R::*member) {
  return {key, member};
}

template <class C>
struct Maker {
  template <class R>
  constexpr Field<R, C> operator()(std::string_view key, typename C::Value R::*member) const {
    return {key, member};
  }
};

inline constexpr Maker<codec::Text> text{};
inline constexpr Maker<codec::Integer> integer{};
inline constexpr Maker<codec::U32> u32{};
inline constexpr Maker<codec::Real> real{};
inline constexpr Maker<codec::Bool> boolean{};
inline constexpr Maker<codec::Id> id{};
inline constexpr Maker<codec::TimeMs> time_ms{};
inline constexpr Maker<codec::Paise> paise{};
inline constexpr Maker<codec::LabDate> lab_date{};

template <class C, class R>
constexpr Computed<R, C> computed(std::string_view key, typename C::Value (*get)(const R&)) {
  return {key, get};
}

}  // namespace fields

}  // namespace dv::record
