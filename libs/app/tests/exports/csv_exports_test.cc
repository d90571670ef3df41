#include "dv/app/exports/csv_exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "order_rows_fixture.h"

namespace dv::exports {
namespace {

using app::testing::err;
using orders::testing::kT0;

constexpr std::int64_t kHour = 3'600'000;

std::string read_csv_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class CsvExports : public ::testing::Test {
 protected:
  void SetUp() override {
    state.add_user("admin", auth::Role::admin);
    state.add_user("desk", auth::Role::technician);
    token = state.sign_in("admin");
    auto cbc = state.add_test("CBC", "Complete Blood Count", 60);
    auto lipid = state.add_test("LIPID", "Lipid Profile", 60);
    auto ravi = state.add_patient("P000001", "=1+2 \"Ravi\"");
    auto asha = state.add_patient("P000002", "Asha Rao");
    auto doc = state.add_referrer("Dr. Mehta");
    auto billed = state.add_order(
        {.order_no = "2403100001", .patient = ravi, .ordered_at = kT0 + 9 * kHour + 30 * 60'000, .status = "completed"},
        {{.test = cbc}, {.test = lipid}});
    inv = state.add_invoice(billed, 900);
    state.add_payment(inv, "payment", 1050);  // overpaid: due -1.50
    state.add_order({.order_no = "2403100002", .patient = asha, .ordered_at = kT0 + 10 * kHour, .referrer = doc},
                    {{.test = cbc}});
  }
  orders::testing::OrderRowsState state;
  test_support::TempDir out;
  std::string token;
  Uuid inv;
};

constexpr std::string_view kOrdersFile =
    "Date,Order No,Patient,Patient ID,Referred By,Tests,Status,Bill,Due\n"
    "2024-03-10 10:00,2403100002,\"Asha Rao\",P000002,\"Dr. Mehta\",\"Complete Blood Count\",queue,,\n"
    "2024-03-10 09:30,2403100001,\"'=1+2 \"\"Ravi\"\"\",P000001,\"Self\",\"Complete Blood Count, Lipid "
    "Profile\",completed,9.00,-1.50\n";

TEST_F(CsvExports, OrdersFileByteForByte) {
  auto dest = out.path / "orders.csv";
  ASSERT_TRUE(run_export_orders_csv(*state.app, token, "2024-03-10", 1, "", dest.string()));
  EXPECT_EQ(read_csv_file(dest), kOrdersFile);
  // An empty day: the header line alone; the old file is replaced.
  ASSERT_TRUE(run_export_orders_csv(*state.app, token, "2024-03-09", 1, "", dest.string()));
  EXPECT_EQ(read_csv_file(dest), std::string(kOrdersCsvHeader) + "\n");
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path), std::filesystem::directory_iterator()), 1);
}

TEST_F(CsvExports, CollectionLinesByteForByte) {
  std::vector<CollectionCsvRow> rows{
      {.at = kT0 + 11 * kHour, .refund = true, .amount = 150, .mode = "upi", .reference = "UPI-9",
       .bill_no = "B/24-25/0001", .patient_name = "@Asha", .received_by = "Meena"},
      {.at = kT0 + 23 * kHour + 59 * 60'000, .amount = 5, .mode = "cash", .bill_no = "B/24-25/0002",
       .patient_name = "Self"},
      {.at = kT0, .amount = 10000, .mode = "card", .reference = "R", .reason = "-advance", .bill_no = "B3",
       .patient_name = "+91 Ravi, Jr", .received_by = "\tx"},
  };
  EXPECT_EQ(collection_csv_text(rows),
            "Time,Type,Bill No,Patient,Mode,Amount,Reference / reason,Received by\n"
            "2024-03-10 11:00,refund,B/24-25/0001,\"'@Asha\",upi,-1.50,\"UPI-9\",\"Meena\"\n"
            "2024-03-10 23:59,payment,B/24-25/0002,\"Self\",cash,0.05,\"\",\"\"\n"
            "2024-03-10 00:00,payment,B3,\"'+91 Ravi, Jr\",card,100.00,\"'-advance\",\"'\tx\"\n");
  EXPECT_EQ(collection_csv_text({}), std::string(kCollectionCsvHeader) + "\n");
}

TEST_F(CsvExports, CollectionFileFromTheCollectionDetail) {
  state.add_payment(inv, "refund", 150);
  state.exec("UPDATE payments SET at = " + std::to_string(kT0 + 9 * kHour + 31 * 60'000) + " WHERE kind = 'payment'");
  state.exec("UPDATE payments SET at = " + std::to_string(kT0 + 11 * kHour) +
             ", reference = 'UPI-9', mode = 'upi' WHERE kind = 'refund'");
  auto dest = out.path / "collection.csv";
  ASSERT_TRUE(run_export_collection_csv(*state.app, token, "2024-03-10", 1, dest.string()));
  std::string bill = "INV/" + inv.to_string();
  EXPECT_EQ(read_csv_file(dest), std::string(kCollectionCsvHeader) + "\n" +
                                     "2024-03-10 11:00,refund," + bill + ",\"'=1+2 \"\"Ravi\"\"\",upi,-1.50,\"UPI-9\",\"\"\n" +
                                     "2024-03-10 09:31,payment," + bill + ",\"'=1+2 \"\"Ravi\"\"\",cash,10.50,\"\",\"\"\n");
  EXPECT_EQ(run_export_collection_csv(*state.app, state.sign_in("desk"), "2024-03-10", 1, dest.string()).error(),
            err(ErrorCode::Forbidden, "You don't have permission to do this"));
}

TEST_F(CsvExports, RefusalsWriteNothing) {
  auto db_file = state.app->data_dir / "corvane.db";
  auto before = read_csv_file(db_file);
  const std::string own = "Could not save: choose a place outside the program's own folders";
  EXPECT_EQ(run_export_orders_csv(*state.app, token, "2024-03-10", 1, "", db_file.string()).error(),
            err(ErrorCode::Validation, own));
  EXPECT_EQ(run_save_csv(*state.app, token, db_file.string() + ".csv", "x").error(), err(ErrorCode::Validation, own));
  EXPECT_EQ(read_csv_file(db_file), before);
  EXPECT_EQ(run_export_orders_csv(*state.app, token, "10-03-2024", 1, "", (out.path / "a.csv").string()).error(),
            err(ErrorCode::Validation, "Date must be YYYY-MM-DD"));
  EXPECT_EQ(run_export_orders_csv(*state.app, "nope", "2024-03-10", 1, "", (out.path / "a.csv").string()).error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
  auto missing = run_export_orders_csv(*state.app, token, "2024-03-10", 1, "", (out.path / "no/a.csv").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Could not save: ")) << missing.error().message;
  EXPECT_TRUE(std::filesystem::is_empty(out.path));
}

TEST_F(CsvExports, SaveCsvWritesTheMarkAndTheTextUnchanged) {
  auto upper = out.path / "Table.CSV";
  ASSERT_TRUE(run_save_csv(*state.app, token, upper.string(), "a,b\n=1,-1.50\n"));
  EXPECT_EQ(read_csv_file(upper), "\xEF\xBB\xBF" "a,b\n=1,-1.50\n");
  for (std::string bad : {"t.txt", "t", "csv", "t.csv.bak"}) {
    EXPECT_EQ(run_save_csv(*state.app, token, (out.path / bad).string(), "x").error(),
              err(ErrorCode::Validation, "Save as a .csv file"))
        << bad;
  }
  EXPECT_EQ(run_save_csv(*state.app, "nope", upper.string(), "x").error(),
            err(ErrorCode::Unauthenticated, "Please sign in"));
}

}  // namespace
}  // namespace dv::exports
