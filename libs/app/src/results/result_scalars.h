#pragma once
// The one-column rows the results services read: a count, an id, a stored
// text. Each is read by its column's name like any declared record.
#include <cstdint>
#include <string>

#include "dv/core/record/table.h"

namespace dv::results::rows {

// "SELECT count(*) AS count …" (select_list gives it).
struct Count {
  std::int64_t count = 0;
};

constexpr auto declare_record(record::Of<Count>) {
  using namespace record::fields;
  return record::table<Count>("Count", integer("count", &Count::count).selected_as("count(*)"));
}

// An id column as its text.
struct IdText {
  std::string id;
};

constexpr auto declare_record(record::Of<IdText>) {
  using namespace record::fields;
  return record::table<IdText>("IdText", text("id", &IdText::id));
}

// An order's report_version column.
struct ReportVersionNo {
  std::int64_t report_version = 0;
};

constexpr auto declare_record(record::Of<ReportVersionNo>) {
  using namespace record::fields;
  return record::table<ReportVersionNo>("ReportVersionNo",
                                        integer("report_version", &ReportVersionNo::report_version));
}

// A stored version's snapshot.
struct Snapshot {
  std::string snapshot;
};

constexpr auto declare_record(record::Of<Snapshot>) {
  using namespace record::fields;
  return record::table<Snapshot>("Snapshot", text("snapshot", &Snapshot::snapshot));
}

}  // namespace dv::results::rows
