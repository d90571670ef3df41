#pragma once
// An order written straight into the tables, so that the lifecycle services
// can be tried on exact rows: one patient, a test line T1 (10000 paise at
// 1800 bp), a package line P (20000 paise at 500 bp) holding T2 and T3, one
// Serum tube used by all three, two result rows per test, and a signed-in
// admin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dv/core/uuid.h"
#include "services_fixture.h"

namespace dv::orders::testing {

using app::testing::kStart;

struct OrderRows {
  app::testing::ServiceState state;
  std::string token;
  Uuid user;
  std::string patient = new_uuid_v7().to_string();
  std::string order = new_uuid_v7().to_string();
  std::string tube = new_uuid_v7().to_string();
  std::string line_test = new_uuid_v7().to_string();
  std::string line_package = new_uuid_v7().to_string();
  std::vector<std::string> tests;        // catalogue tests T1, T2, T3
  std::vector<std::string> order_tests;  // OT1 (the test line), OT2, OT3 (the package)
  std::vector<std::string> results;      // two per order test, in order

  explicit OrderRows(std::string_view status = "queue") {
    user = state.add_user("admin", auth::Role::admin);
    token = state.sign_in("admin");
    add("patients", patient, "patient_no, name, sex, age_days, age_recorded_on",
        "'P000001', 'Asha Rao', 'female', 10950, '2023-11-14'");
    for (int i = 1; i <= 3; ++i) {
      std::string t = new_uuid_v7().to_string();
      add("tests", t, "code, name, sample_type, price, tat_minutes",
          "'T" + std::to_string(i) + "', 'Test " + std::to_string(i) + "', 'Serum', 10000, 60");
      tests.push_back(t);
    }
    add_order(order, "260101" + std::string("0001"), status);
    add("order_lines", line_test, "order_id, kind, ref_id, description, price, gst_rate_bp",
        q(order) + ", 'test', " + q(tests[0]) + ", 'Test 1', 10000, 1800");
    add("order_lines", line_package, "order_id, kind, ref_id, description, price, gst_rate_bp",
        q(order) + ", 'package', " + q(new_uuid_v7().to_string()) + ", 'Package P', 20000, 500");
    add("samples", tube, "sample_no, order_id, sample_type, status", "'2601010001', " + q(order) + ", 'Serum', 'pending'");
    int result_position = 0;
    for (int i = 0; i < 3; ++i) {
      std::string ot = new_uuid_v7().to_string();
      add("order_tests", ot, "order_id, line_id, test_id, sample_id, position",
          q(order) + ", " + q(i == 0 ? line_test : line_package) + ", " + q(tests[i]) + ", " + q(tube) + ", " +
              std::to_string(i));
      order_tests.push_back(ot);
      for (int p = 0; p < 2; ++p) {
        std::string param = new_uuid_v7().to_string();
        add("test_parameters", param, "test_id, position, name, result_kind",
            q(tests[i]) + ", " + std::to_string(p) + ", 'Param', '{\"kind\":\"text\"}'");
        std::string r = new_uuid_v7().to_string();
        add("results", r, "order_id, order_test_id, parameter_id, position",
            q(order) + ", " + q(ot) + ", " + q(param) + ", " + std::to_string(result_position++));
        results.push_back(r);
      }
    }
  }

  static std::string q(std::string_view text) { return db::quote_literal(text); }

  void add(std::string_view table, const std::string& id, std::string_view columns, const std::string& values) {
    state.exec("INSERT INTO " + std::string(table) +
               " (id, org_id, branch_id, device_id, created_at, updated_at, version, " + std::string(columns) +
               ") VALUES (" + q(id) + ", 'org', 'branch', 'device', " + std::to_string(kStart) + ", " +
               std::to_string(kStart) + ", 1, " + values + ")");
  }

  void add_order(const std::string& id, const std::string& order_no, std::string_view status) {
    add("orders", id, "order_no, patient_id, ordered_at, status",
        q(order_no) + ", " + q(patient) + ", " + std::to_string(kStart) + ", " + q(status));
  }

  // The invoice of the booked bill with a discount of 1000, as the bill
  // calculator makes it: subtotal 30000, GST 1740 + 967, total 31707.
  std::string add_invoice() {
    return add_invoice_row(order, "QM/2526/000001", 1000, 31707, "Staff family",
                           R"([{"description":"Test 1","amount":10000,"discount":333,"taxable":9667,"gst_rate_bp":1800,"gst":1740,"total":11407},)"
                           R"({"description":"Package P","amount":20000,"discount":667,"taxable":19333,"gst_rate_bp":500,"gst":967,"total":20300}])");
  }
  // An invoice whose stored lines do not matter to the test.
  std::string add_invoice_row(const std::string& order_id, std::string_view invoice_no, std::int64_t discount,
                              std::int64_t grand_total, std::string_view reason, std::string_view lines = "[]") {
    std::string id = new_uuid_v7().to_string();
    add("invoices", id,
        "invoice_no, order_id, fy, issued_at, subtotal, discount, taxable, gst, grand_total, lines, discount_reason",
        q(invoice_no) + ", " + q(order_id) + ", '2526', " + std::to_string(kStart) + ", 30000, " +
            std::to_string(discount) + ", " + std::to_string(30000 - discount) + ", 2707, " +
            std::to_string(grand_total) + ", " + q(lines) + ", " + q(reason));
    return id;
  }
  void add_payment(const std::string& invoice, std::string_view kind, std::int64_t amount) {
    add("payments", new_uuid_v7().to_string(), "invoice_id, kind, amount, mode, reference, reason, at",
        q(invoice) + ", " + q(kind) + ", " + std::to_string(amount) + ", 'cash', '', '', " + std::to_string(kStart));
  }

  std::optional<std::string> one(const std::string& sql) { return state.one(sql); }
  std::int64_t count(const std::string& sql) { return state.count(sql); }
  std::int64_t order_version() { return count("SELECT version FROM orders WHERE id = " + q(order)); }
  std::int64_t tube_version() { return count("SELECT version FROM samples WHERE id = " + q(tube)); }
  // The last audit entry's action and detail.
  std::string last_audit() {
    return state.one("SELECT action || ' ' || detail FROM audit_log ORDER BY seq DESC LIMIT 1").value_or("");
  }
};

}  // namespace dv::orders::testing
