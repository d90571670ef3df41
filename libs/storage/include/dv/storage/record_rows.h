#pragma once
// A declared record (dv/core/record/table.h) in the store, from its table:
//   - select_list: the SELECT list of its row fields, built once by the
//     caller ("static const std::string sql = …");
//   - RowReader / read_rows / read_row: its row read by column name. The
//     names are found in the prepared statement the first time a record type
//     is read from it and kept with the compiled statement (a cached one
//     keeps them for its next holder), so a row costs what positional reads
//     cost. A wrong type or an unconvertible value fails with the library's
//     texts, which name the column's index in the statement ("Invalid column
//     type Text at index: 4, name: mean", "Conversion error from type Text at
//     index: 0, invalid id"; a codec with conversion_text words the
//     latter its own way);
//   - columns_of<&R::a, &R::b>(r) and row_columns_of(r): the column pairs
//     for insert_row and update_row, of the fields a step writes.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dv/core/record/table.h"
#include "dv/storage/row_writer.h"
#include "dv/storage/sqlite.h"

namespace dv::storage {

namespace rows_detail {

// The table positions of R's row fields in SELECT order: the table's own
// order, or the one it names. A named order that misses or repeats a row
// field stops the build.
template <record::Declared R>
consteval auto row_field_positions() {
  constexpr auto& t = record::table_of<R>;
  std::array<bool, t.size> in_row{};
  std::array<std::string_view, t.size> column{};
  std::size_t count = 0;
  record::for_each_field(t, [&](const auto& f) {
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (!record::is_computed<F>) {
      in_row[count] = f.in_row();
      column[count] = f.column();
    }
    ++count;
  });
  std::size_t rows = 0;
  for (bool b : in_row) rows += b ? 1 : 0;
  std::array<std::size_t, t.size> order{};
  std::size_t n = 0;
  if (t.select_order_size == 0) {
    for (std::size_t i = 0; i < t.size; ++i) {
      if (in_row[i]) order[n++] = i;
    }
  } else {
    if (t.select_order_size != rows) throw "selecting_in_order must name every row field once";
    for (std::size_t k = 0; k < t.select_order_size; ++k) {
      std::size_t found = t.size;
      for (std::size_t i = 0; i < t.size; ++i) {
        if (in_row[i] && column[i] == t.select_order[k]) found = i;
      }
      if (found == t.size) throw "selecting_in_order names a column that is no row field";
      for (std::size_t j = 0; j < n; ++j) {
        if (order[j] == found) throw "selecting_in_order names a column twice";
      }
      order[n++] = found;
    }
  }
  return std::pair{order, n};
}

template <record::Declared R>
inline constexpr auto kRowFields = row_field_positions<R>();

template <record::Declared R>
inline constexpr std::size_t kRowCount = kRowFields<R>.second;

// The column name of the row field at SELECT position k.
template <record::Declared R, std::size_t K>
constexpr const auto& row_field() {
  return std::get<kRowFields<R>.first[K]>(record::table_of<R>.fields);
}

template <record::Declared R>
inline constexpr auto kRowColumns = []<std::size_t... K>(std::index_sequence<K...>) {
  return std::array<std::string_view, sizeof...(K)>{row_field<R, K>().column()...};
}(std::make_index_sequence<kRowCount<R>>{});

// "Conversion error from type Text at index: 4, <reason>"
SqliteError conversion_error(const db::Statement& st, int index, std::string_view reason);

// One column through a codec; an Optional codec reads NULL as absent.
template <class C>
db::SqlResult<typename C::Value> read_column(const db::Statement& st, int i) {
  if constexpr (requires { typename C::Inner; }) {
    DV_TRY(st.check_index(i));
    if (st.is_null(i)) return typename C::Value{};
    return typename C::Value(DV_TRY(read_column<typename C::Inner>(st, i)));
  } else {
    auto converted = [&]() -> db::SqlResult<record::Converted<typename C::Value>> {
      if constexpr (C::stored == record::Stored::Integer) {
        return C::from_stored(DV_TRY(st.get_int(i)));
      } else if constexpr (C::stored == record::Stored::Real) {
        return C::from_stored(DV_TRY(st.get_double(i)));
      } else if constexpr (C::stored == record::Stored::Blob) {
        DV_TRY(st.check_index(i));
        auto blob = st.get_blob(i);
        // A codec whose area words a column of another type its own way says how.
        if constexpr (requires { C::wrong_type_text(i, std::string_view{}); }) {
          if (!blob) return std::unexpected(SqliteError{0, C::wrong_type_text(i, st.column_name(i))});
        }
        return C::from_stored(DV_TRY(std::move(blob)));
      } else {
        return C::from_stored(DV_TRY(st.get_text(i)));
      }
    }();
    if (!converted) return std::unexpected(std::move(converted.error()));
    if (!*converted) {
      // A codec whose area words the failure its own way says how.
      if constexpr (requires { C::conversion_text(i, std::string_view{}); }) {
        return std::unexpected(SqliteError{0, C::conversion_text(i, converted->error())});
      }
      return std::unexpected(conversion_error(st, i, converted->error()));
    }
    return std::move(**converted);
  }
}

template <class R>
using FieldReader = db::SqlResult<void> (*)(const db::Statement&, int, R&);

template <record::Declared R, std::size_t K>
db::SqlResult<void> read_field(const db::Statement& st, int at, R& out) {
  constexpr const auto& f = row_field<R, K>();
  using C = typename std::remove_cvref_t<decltype(f)>::Codec;
  out.*f.member = DV_TRY(read_column<C>(st, at));
  return {};
}

template <record::Declared R>
inline constexpr auto kFieldReaders = []<std::size_t... K>(std::index_sequence<K...>) {
  return std::array<FieldReader<R>, sizeof...(K)>{&read_field<R, K>...};
}(std::make_index_sequence<kRowCount<R>>{});

template <record::Declared R, std::size_t I>
ColumnValue column_value(const R& r) {
  constexpr auto& t = record::table_of<R>;
  static_assert(I < t.size, "the member has no field in the record's table");
  constexpr const auto& f = std::get<I>(t.fields);
  static_assert(f.writable(), "the field is no stored column (computed, or sent only)");
  using C = typename std::remove_cvref_t<decltype(f)>::Codec;
  return ColumnValue{Column(f.column().data()), SqlValue(C::to_stored(r.*f.member))};
}

}  // namespace rows_detail

// R's row fields as a SELECT list in SELECT order: a stored column as
// "alias.column" (just "column" without an alias), a computed one as
// "<sql> AS column".
template <record::Declared R>
std::string select_list(std::string_view alias = {}) {
  std::string out;
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    auto add = [&](const auto& f) {
      if (!out.empty()) out += ", ";
      if (!f.expression.empty()) {
        out.append(f.expression).append(" AS ").append(f.column());
      } else {
        if (!alias.empty()) out.append(alias).append(".");
        out.append(f.column());
      }
    };
    (add(rows_detail::row_field<R, K>()), ...);
  }(std::make_index_sequence<rows_detail::kRowCount<R>>{});
  return out;
}

// Reads rows of R from a statement whose result columns carry R's column
// names (select_list gives them).
template <record::Declared R>
class RowReader {
 public:
  // Finds the columns, once per compiled statement; fails when one is not
  // among the statement's result columns.
  static db::SqlResult<RowReader> of(const db::Statement& st) {
    auto at = DV_TRY(st.column_positions(&record::table_of<R>, rows_detail::kRowColumns<R>));
    return RowReader(at);
  }

  // The current row, fields in SELECT order, the first failure answered.
  db::SqlResult<R> read(const db::Statement& st) const {
    R out{};
    for (std::size_t k = 0; k < at_.size(); ++k) DV_TRY(rows_detail::kFieldReaders<R>[k](st, at_[k], out));
    return out;
  }

 private:
  explicit RowReader(std::span<const int> at) : at_(at) {}
  std::span<const int> at_;
};

// Every remaining row of the statement.
template <record::Declared R>
db::SqlResult<std::vector<R>> read_rows(db::Statement& st) {
  const RowReader<R> reader = DV_TRY(RowReader<R>::of(st));
  std::vector<R> out;
  while (DV_TRY(st.step())) out.push_back(DV_TRY(reader.read(st)));
  return out;
}

// The next row of the statement; none when it has no more.
template <record::Declared R>
db::SqlResult<std::optional<R>> read_row(db::Statement& st) {
  const RowReader<R> reader = DV_TRY(RowReader<R>::of(st));
  if (!DV_TRY(st.step())) return std::optional<R>{};
  return std::optional<R>(DV_TRY(reader.read(st)));
}

// The column pairs of the named members' fields, in the order named.
template <auto... Members, record::Declared R>
Columns columns_of(const R& r) {
  return Columns{rows_detail::column_value<R, record::field_index<R, Members>()>(r)...};
}

// The column pairs of every stored, non-computed field of R, in table order.
template <record::Declared R>
Columns row_columns_of(const R& r) {
  Columns out;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto add = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using F = std::tuple_element_t<J, std::remove_cvref_t<decltype(record::table_of<R>.fields)>>;
      if constexpr (!record::is_computed<F>) {
        if constexpr (std::get<J>(record::table_of<R>.fields).writable()) {
          out.push_back(rows_detail::column_value<R, J>(r));
        }
      }
    };
    (add(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<record::table_of<R>.size>{});
  return out;
}

}  // namespace dv::storage
