#pragma once
// The one-number rows the backup services read (a count, the largest audit
// rowid), by the column's name like any declared record.
#include <cstdint>
#include <string>

#include "dv/core/record/table.h"
#include "dv/storage/record_rows.h"

namespace dv::backup::rows {

// "SELECT count(*) AS n …", "SELECT COALESCE(MAX(rowid), 0) AS n …".
struct Number {
  std::int64_t n = 0;
};

constexpr auto declare_record(record::Of<Number>) {
  using namespace record::fields;
  return record::table<Number>("Number", integer("n", &Number::n));
}

// The number of the statement's one row (an aggregate always has one).
inline db::SqlResult<std::int64_t> read_number(db::Statement& st) {
  auto row = DV_TRY(storage::read_row<Number>(st));
  return row ? row->n : 0;
}

}  // namespace dv::backup::rows
