// The largest import, a whole sibling test list in one transaction, keeps the
// write-ahead log within a fixed size while it runs and leaves it empty.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalog_fixture.h"
#include "dv/app/catalog/tavrosk_import.h"

namespace dv::catalog {
namespace {

using namespace dv::catalog::testing;

// Tests of ten numeric parameters with two ranges each: about 1.5 KB a test.
std::string big_list(int tests) {
  std::string out = "[";
  for (int t = 0; t < tests; ++t) {
    if (t) out += ',';
    out += R"({"name":"Bulk Test )" + std::to_string(t) + R"(","price":250.5,"gstRate":5,"tatMinutes":120,)"
           R"("category":"Biochemistry","sampleType":"Serum","method":"Photometry","parameters":[)";
    for (int p = 0; p < 10; ++p) {
      if (p) out += ',';
      out += R"({"name":"Parameter )" + std::to_string(p) + R"(","unit":"mg/dL","normalMin":1.5,"normalMax":9.5,)"
             R"("ranges":[{"sex":"male","ageMinYears":18,"normalMin":2,"normalMax":8},)"
             R"({"sex":"female","ageMinYears":18,"normalMin":1,"normalMax":7}]})";
    }
    out += "]}";
  }
  return out + "]";
}

// Samples the size of a file from another thread until stopped.
class SizeWatch {
 public:
  explicit SizeWatch(std::filesystem::path file)
      : file_(std::move(file)), thread_([this] {
          while (!stop_) {
            std::error_code ec;
            auto size = std::filesystem::file_size(file_, ec);
            if (!ec && size > largest_) largest_ = size;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~SizeWatch() { stop(); }
  std::uintmax_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return largest_;
  }

 private:
  std::filesystem::path file_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uintmax_t> largest_{0};
  std::thread thread_;
};

class TavroskImportWal : public CatalogDb {};

TEST_F(TavroskImportWal, LogStaysBoundedThroughAWholeListAndIsEmptiedAfter) {
  // A list of about 3 MB writes some 45 MB of pages in its one transaction;
  // the log holds each page once, however often it was spilled.
  constexpr int kTests = 1500;
  constexpr std::uintmax_t kLogBound = 64ull << 20;
  const std::string list = big_list(kTests);
  const auto wal = std::filesystem::path(m.file.native() + "-wal");

  SizeWatch watch(wal);
  auto reply = run_import_tavrosk(db(), writer, list);
  const std::uintmax_t largest = watch.stop();
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->created, static_cast<std::uint32_t>(kTests));
  EXPECT_EQ(count("SELECT count(*) FROM test_parameters"), 10 * kTests);

  std::error_code ec;
  const std::uintmax_t after = std::filesystem::file_size(wal, ec);
  std::printf("list %zu bytes: largest log %ju bytes, after the import %ju bytes, database %ju bytes\n",
              list.size(), largest, ec ? std::uintmax_t{0} : after, std::filesystem::file_size(m.file));
  EXPECT_LT(largest, kLogBound);
  EXPECT_EQ(ec ? 0 : after, 0u);
}

}  // namespace
}  // namespace dv::catalog
