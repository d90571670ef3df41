/*
 * Runs typed phone texts through normalize_phone and compares the stored digits or the refusal.
 */
#include <gtest/gtest.h>

#include "dv/domain/patients/phone.h"

namespace dv::patients {
namespace {

TEST(NormalizePhone, KeepsTenDigitsOrNothing) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  };
  // The prefix goes once and only from twelve digits: 929876543210 starts with 92, 91987654321 has
  // eleven digits and +91 91 9876543210 has fourteen, so all three are refused.
  for (auto c : {Case{"+91 98765 43210", "9876543210"}, Case{"919876543210", "9876543210"},
                 Case{"(987) 654-3210", "9876543210"}, Case{"9876543210", "9876543210"}, Case{"", ""},
                 Case{"   ", ""}, Case{"call me", ""}, Case{"09876543210", nullptr}, Case{"98765", nullptr},
                 Case{"929876543210", nullptr}, Case{"91987654321", nullptr}, Case{"+91 91 9876543210", nullptr},
                 // Devanagari digits are not ASCII digits: only the ASCII ones count.
                 Case{"\xe0\xa5\xa7\xe0\xa5\xa8 9876543210", "9876543210"}}) {
    auto r = normalize_phone(c.typed);
    // An empty stored text is still a non-null pointer, so it means accepted.
    if (c.stored) {
      ASSERT_TRUE(r) << c.typed;
      EXPECT_EQ(*r, c.stored) << c.typed;
    } else {
      ASSERT_FALSE(r) << c.typed;
      EXPECT_EQ(r.error(), DomainError::invalid("phone must be 10 digits"));
    }
  }
}

}  // namespace
}  // namespace dv::patients
