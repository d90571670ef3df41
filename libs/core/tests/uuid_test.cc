/*
 * Checks that the accepted spellings of a UUID read to one canonical text, and that version 7 ids
 * carry their time and keep rising.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dv/core/uuid.h"

namespace dv {
namespace {

TEST(Uuid, ParsesEveryStandardForm) {
  const std::string canonical = "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b";
  for (const char* form : {"0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b", "0190A5B2-7C3D-7E4F-8A1B-2C3D4E5F6A7B",
                           "0190a5b27c3d7e4f8a1b2c3d4e5f6a7b", "{0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b}",
                           "urn:uuid:0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b"}) {
    auto u = Uuid::parse(form);
    ASSERT_TRUE(u) << form;
    EXPECT_EQ(u->to_string(), canonical);
  }
  // Among these are one digit too few, a wrong character where a hyphen belongs, a brace left open
  // and a digit that is not hexadecimal.
  for (const char* bad : {"abc", "", "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7", "0190a5b2x7c3d-7e4f-8a1b-2c3d4e5f6a7b",
                          "{0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b", "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7g"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(UuidV7, VersionVariantAndTime) {
  auto u = new_uuid_v7_at(0x0190a5b27c3d);
  auto s = u.to_string();
  // The 48-bit time fills the first twelve hex digits, 13 characters with the hyphen.
  EXPECT_EQ(s.substr(0, 13), "0190a5b2-7c3d");
  EXPECT_EQ(s[14], '7');
  // The variant's two top bits are 10, which leaves 8, 9, a or b for this digit.
  EXPECT_TRUE(s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

TEST(UuidV7, MonotonicWithinOneMillisecondAndAcrossThreads) {
  std::vector<Uuid> ids;
  for (int i = 0; i < 10000; ++i) ids.push_back(new_uuid_v7_at(1'800'000'000'000));
  for (std::size_t i = 1; i < ids.size(); ++i) {
    // Lower-case hex of fixed length sorts as text in the same order as the bytes.
    ASSERT_LT(ids[i - 1].to_string(), ids[i].to_string()) << i;
  }
  // A clock that steps back never yields a smaller id.
  EXPECT_LT(ids.back(), new_uuid_v7_at(1'700'000'000'000));

  std::vector<std::vector<Uuid>> per_thread(4);
  std::vector<std::thread> threads;
  // Each thread fills its own vector, and the outer one is sized beforehand, so no lock is needed
  // and the captured references stay valid.
  for (auto& out : per_thread) {
    threads.emplace_back([&out] {
      for (int i = 0; i < 2000; ++i) out.push_back(new_uuid_v7());
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& out : per_thread) {
    // Order is checked within each thread only, not between threads.
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1], out[i]);
  }
}

}  // namespace
}  // namespace dv
