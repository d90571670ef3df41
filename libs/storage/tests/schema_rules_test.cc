// What the schema itself refuses: uniqueness over live or all rows, the one
// owner, CHECK constraints and foreign keys.
#include <gtest/gtest.h>

#include "dv/storage/row_writer.h"
#include "store_fixture.h"

namespace dv::storage {
namespace {

using namespace dv::storage::testing;

// The helpers split in two: patient and order insert rows and return their ids, while invoice,
// user, test and package only build columns, so a test can insert them twice or alter them first.
class SchemaRules : public ::testing::Test {
 protected:
  MigratedDb m;
  // Declared after the database so that it is released first.
  DatabaseGuard g = m.lock();
  WriterIdentity w = WriterIdentity::of({"o", "b", "d"});

  // Hands a refusal back as the StoreError instead of failing the test, since most tests here want
  // to see one. Each call makes a new id, so repeating the same columns never collides on the
  // primary key.
  Result<Uuid, StoreError> add(Table t, const Columns& cols) {
    Uuid id = new_uuid_v7();
    DV_TRY(insert_row(g, t, w, id, cols));
    return id;
  }
  // For rows a test depends on. A failure is recorded and a default Uuid returned, so the test
  // runs on and rows that refer to it may fail as well.
  Uuid must_add(Table t, const Columns& cols) {
    auto r = add(t, cols);
    EXPECT_TRUE(r) << t.name() << ": " << display(r.error());
    return r.value_or(Uuid{});
  }
  // ASSERT_TRUE is possible because the helper returns void, but it leaves only the helper: the
  // calling test carries on after a failure.
  void remove(Table t, const Uuid& id) { ASSERT_TRUE(soft_delete(g, t, w, id)); }

  Uuid patient(const std::string& no) {
    return must_add(Table::patients, {{"patient_no", no}, {"name", "Ravi"}, {"sex", "male"}, {"age_days", 9000},
                                      {"age_recorded_on", "2024-04-01"}});
  }
  // Creates its own patient: order("O-1") also inserts patient P-O-1, so orders with different
  // numbers do not clash on patient_no.
  Uuid order(const std::string& no) {
    return must_add(Table::orders, {{"order_no", no}, {"patient_id", patient("P-" + no)}, {"ordered_at", 1}});
  }
  // invoice_no must stay the first column, because the uniqueness test replaces the number through
  // row[0].
  Columns invoice(const std::string& no, const Uuid& order_id) {
    return {{"invoice_no", no}, {"order_id", order_id}, {"fy", "2425"}, {"issued_at", 1}, {"subtotal", 100},
            {"discount", 0}, {"taxable", 100}, {"gst", 0}, {"grand_total", 100}, {"lines", "[]"}};
  }
  Columns user(const std::string& name, bool owner = false) {
    return {{"username", name}, {"display_name", name}, {"role", "admin"}, {"password_hash", "h"},
            {"is_owner", owner}};
  }
  Columns test(const std::string& code, std::int64_t gst_bp = 0) {
    return {{"code", code}, {"name", code}, {"price", 100}, {"gst_rate_bp", gst_bp}};
  }
  // Same columns as test, but the packages table puts no upper limit on gst_rate_bp.
  Columns package(const std::string& code, std::int64_t gst_bp = 0) {
    return {{"code", code}, {"name", code}, {"price", 100}, {"gst_rate_bp", gst_bp}};
  }
};

// Usernames, test codes, package codes and an order's invoice bind live rows
// only: the value of a soft-deleted row may be used again.
TEST_F(SchemaRules, LiveOnlyUniquenessFreesTheValueOfADeletedRow) {
  Uuid o = order("O-1");
  struct Case {
    Table table;
    Columns row;
  } cases[] = {
      {Table::users, user("asha")},
      {Table::tests, test("HB")},
      {Table::packages, package("LFT")},
      {Table::invoices, invoice("INV-1", o)},
  };
  // Per table: insert, repeat and be refused, delete the first row, repeat and be accepted. The
  // loop variable is not const because the invoice row is altered on the way.
  for (auto& c : cases) {
    SCOPED_TRACE(c.table.name());
    Uuid first = must_add(c.table, c.row);
    // With a new number the second invoice can collide only on order_id. INV-2 is refused once and
    // so never stored, which leaves it free for the last insert.
    if (c.table == Table::invoices) c.row[0].value = "INV-2";  // the number itself is unique over all rows
    auto second = add(c.table, c.row);
    ASSERT_FALSE(second);
    EXPECT_EQ(store_error_to_api(second.error()), ApiError::validation("This code or number is already in use"));
    remove(c.table, first);
    EXPECT_TRUE(add(c.table, c.row));
  }
}

// A deleted patient, sample, invoice or report version keeps its number. The repeated rows are
// otherwise valid, so the number is what gets them refused.
TEST_F(SchemaRules, NumbersAreUniqueOverAllRowsDeletedOnesIncluded) {
  Uuid o = order("O-1");
  Uuid p = patient("P-9");
  remove(Table::patients, p);
  EXPECT_FALSE(add(Table::patients, {{"patient_no", "P-9"}, {"name", "X"}, {"sex", "other"}, {"age_days", 1},
                                     {"age_recorded_on", "2024-04-01"}}));
  Uuid s = must_add(Table::samples, {{"sample_no", "S-1"}, {"order_id", o}, {"sample_type", "blood"},
                                     {"status", "pending"}});
  remove(Table::samples, s);
  EXPECT_FALSE(add(Table::samples, {{"sample_no", "S-1"}, {"order_id", o}, {"sample_type", "blood"},
                                    {"status", "pending"}}));
  Uuid inv = must_add(Table::invoices, invoice("INV-7", o));
  remove(Table::invoices, inv);
  // The order itself is free again after the deletion, as that index covers live rows only; the
  // refusal comes from the number INV-7.
  EXPECT_FALSE(add(Table::invoices, invoice("INV-7", o)));

  Uuid r = must_add(Table::report_versions, {{"order_id", o}, {"report_no", 1}, {"snapshot", "{}"}});
  remove(Table::report_versions, r);
  EXPECT_FALSE(add(Table::report_versions, {{"order_id", o}, {"report_no", 1}, {"snapshot", "{}"}}));
  // The report number is unique within its order, so 2 is accepted beside the deleted 1.
  EXPECT_TRUE(add(Table::report_versions, {{"order_id", o}, {"report_no", 2}, {"snapshot", "{}"}}));
  // The soft-deleted patient still satisfies the foreign key because its row remains, so the
  // repeated O-1 is the reason for the refusal.
  EXPECT_FALSE(add(Table::orders, {{"order_no", "O-1"}, {"patient_id", p}, {"ordered_at", 1}}));
}

// Usernames differ throughout, so only the owner rule can refuse. A user with is_owner 0 lies
// outside the partial index, and deleting the owner makes room for a new one.
TEST_F(SchemaRules, OneLiveOwner) {
  Uuid owner = must_add(Table::users, user("owner", true));
  EXPECT_FALSE(add(Table::users, user("second", true)));
  EXPECT_TRUE(add(Table::users, user("plain", false)));
  remove(Table::users, owner);
  EXPECT_TRUE(add(Table::users, user("new-owner", true)));
}

// Parent rows go in first to satisfy the foreign keys. The payment and the QC material are then
// shown to be acceptable, so the refused variants below fail for the value named in their label.
TEST_F(SchemaRules, ChecksAndReferences) {
  Uuid o = order("O-1");
  Uuid inv = must_add(Table::invoices, invoice("INV-1", o));
  Uuid t = must_add(Table::tests, test("GLU"));
  Uuid param = must_add(Table::test_parameters,
                        {{"test_id", t}, {"position", 0}, {"name", "Glucose"}, {"result_kind", "{}"}});
  Columns payment = {{"invoice_id", inv}, {"kind", "payment"}, {"amount", 1}, {"mode", "upi"}, {"at", 1}};
  Columns material = {{"parameter_id", param}, {"name", "Ctrl"}, {"level", "L1"}, {"mean", 5.0}, {"sd", 0.5}};
  EXPECT_TRUE(add(Table::payments, payment));
  EXPECT_TRUE(add(Table::qc_materials, material));

  struct Case {
    const char* what;
    Table table;
    Columns row;
    bool accepted;
  } cases[] = {
      {"payment of 0", Table::payments, {{"invoice_id", inv}, {"kind", "payment"}, {"amount", 0}, {"mode", "upi"},
                                         {"at", 1}}, false},
      {"unknown payment mode", Table::payments, {{"invoice_id", inv}, {"kind", "refund"}, {"amount", 5},
                                                 {"mode", "cheque"}, {"at", 1}}, false},
      {"qc sd of 0", Table::qc_materials, {{"parameter_id", param}, {"name", "C"}, {"level", "L"}, {"mean", 1.0},
                                           {"sd", 0.0}}, false},
      {"test gst above 2800", Table::tests, test("X1", 2801), false},
      {"test gst of 2800", Table::tests, test("X2", 2800), true},
      {"package gst above 2800", Table::packages, package("P1", 2801), true},
      {"order line gst above 2800", Table::order_lines, {{"order_id", o}, {"kind", "test"}, {"ref_id", t},
                                                         {"description", "x"}, {"price", 1}, {"gst_rate_bp", 9999}},
       true},
      {"text in an integer column", Table::tests, {{"code", "X3"}, {"name", "x"}, {"price", "a hundred"}}, false},
      {"unknown role", Table::users, {{"username", "u"}, {"display_name", "u"}, {"role", "owner"},
                                      {"password_hash", "h"}}, false},
      {"order of an unknown patient", Table::orders, {{"order_no", "O-2"}, {"patient_id", new_uuid_v7()},
                                                      {"ordered_at", 1}}, false},
      {"order with an unknown status", Table::orders, {{"order_no", "O-3"}, {"patient_id", patient("P-3")},
                                                       {"ordered_at", 1}, {"status", "done"}}, false},
  };
  // The cases share one database and accepted rows stay in it, so a new case needs its own codes
  // and numbers or it may fail on uniqueness instead.
  for (const auto& c : cases) EXPECT_EQ(add(c.table, c.row).has_value(), c.accepted) << c.what;
}

// The key is package and test together. Position is not part of it, so the same pair at position 1
// is still a duplicate.
TEST_F(SchemaRules, PackageHoldsATestOnce) {
  Uuid p = must_add(Table::packages, package("LFT"));
  Uuid t = must_add(Table::tests, test("ALT"));
  // Plain SQL, since package_tests lacks the standard columns that insert_row fills.
  auto put = [&](int position) {
    auto st = g.conn().prepare("INSERT INTO package_tests(package_id, test_id, position) VALUES (?1, ?2, ?3)").value();
    st.bind_all(p, t, position).value();
    return st.run();
  };
  EXPECT_TRUE(put(0));
  EXPECT_FALSE(put(1));
}

}  // namespace
}  // namespace dv::storage
