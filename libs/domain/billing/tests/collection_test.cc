// The collection records as the screens receive them.
#include <gtest/gtest.h>

#include "dv/domain/billing/collection.h"

namespace dv::billing {
namespace {

// Compares the whole text, so a renamed, moved or added key fails here. An absent by_name becomes
// null, while an empty phone or reference stays an empty string.
TEST(CollectionJson, KeysInTheirOrderAndNullForNoName) {
  CollectionDetail d;
  // The figures agree with each other: 20000 paid less 500 refunded is 19500 net, and 31707 billed
  // less 19500 leaves 12207 outstanding. The writer does not derive them, since the count stays 2
  // although one transaction is listed.
  d.summary = {{{"cash", 20000, 500, 2}}, 19500, 31707, 1000, 1};
  d.refunds = 500;
  d.outstanding = 12207;
  // Filled by position, with several strings side by side, so swapped members would still compile
  // and show up only in the text below. The markup in the reason comes out unchanged.
  d.transactions.push_back({1710050000000, "refund", 500, "cash", "", "<b>twice</b>", "QM/2324/000001",
                            Uuid::parse("01900000-0000-7000-8000-000000000001").value(), "Asha", std::nullopt});
  d.dues.push_back({Uuid::parse("01900000-0000-7000-8000-000000000001").value(), "QM/2324/000001", 1710050000000,
                    "Asha", "", 31707, 12207});
  d.daily.push_back({"2024-03-10", 19500, 31707});
  d.by_staff.push_back({"System", 19500, 2});
  json::Writer w;
  write_json(w, d);
  EXPECT_EQ(w.take(),
            R"({"summary":{"by_mode":[{"mode":"cash","payments":20000,"refunds":500,"count":2}],"net":19500,)"
            R"("billed":31707,"discount":1000,"invoices":1},"refunds":500,"outstanding":12207,)"
            R"("transactions":[{"at":1710050000000,"kind":"refund","amount":500,"mode":"cash","reference":"",)"
            R"("reason":"<b>twice</b>","bill_no":"QM/2324/000001","order_id":"01900000-0000-7000-8000-000000000001",)"
            R"("patient_name":"Asha","by_name":null}],"dues":[{"order_id":"01900000-0000-7000-8000-000000000001",)"
            R"("bill_no":"QM/2324/000001","issued_at":1710050000000,"patient_name":"Asha","phone":"","total":31707,)"
            R"("due":12207}],"daily":[{"day":"2024-03-10","collected":19500,"billed":31707}],)"
            R"("by_staff":[{"name":"System","collected":19500,"count":2}]})");
}

}  // namespace
}  // namespace dv::billing
