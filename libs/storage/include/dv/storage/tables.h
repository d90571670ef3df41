#pragma once
// The business tables of the schema, the only table names the generic row
// writers and the audit log accept. A Table cannot be made from text: its
// only instances are the constants below, so no input ever reaches the SQL
// text as a table name.
#include <string_view>

namespace dv::storage {

class Table {
 public:
  constexpr std::string_view name() const { return name_; }
  constexpr bool operator==(const Table& o) const { return name_ == o.name_; }

  static const Table users, tests, test_parameters, test_ranges, packages, referrers, patients, orders,
      order_lines, samples, order_tests, results, report_versions, invoices, payments, qc_materials, qc_runs,
      analyzers, analyzer_results, ai_summaries;

 private:
  constexpr explicit Table(std::string_view name) : name_(name) {}
  std::string_view name_;
};

inline constexpr Table Table::users{"users"};
inline constexpr Table Table::tests{"tests"};
inline constexpr Table Table::test_parameters{"test_parameters"};
inline constexpr Table Table::test_ranges{"test_ranges"};
inline constexpr Table Table::packages{"packages"};
inline constexpr Table Table::referrers{"referrers"};
inline constexpr Table Table::patients{"patients"};
inline constexpr Table Table::orders{"orders"};
inline constexpr Table Table::order_lines{"order_lines"};
inline constexpr Table Table::samples{"samples"};
inline constexpr Table Table::order_tests{"order_tests"};
inline constexpr Table Table::results{"results"};
inline constexpr Table Table::report_versions{"report_versions"};
inline constexpr Table Table::invoices{"invoices"};
inline constexpr Table Table::payments{"payments"};
inline constexpr Table Table::qc_materials{"qc_materials"};
inline constexpr Table Table::qc_runs{"qc_runs"};
inline constexpr Table Table::analyzers{"analyzers"};
inline constexpr Table Table::analyzer_results{"analyzer_results"};
inline constexpr Table Table::ai_summaries{"ai_summaries"};

}  // namespace dv::storage
