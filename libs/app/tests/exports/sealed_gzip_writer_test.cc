/*
 * Drives one sealed export from end to end: JSON text goes through the writer into a file, and the
 * test then undoes each layer by hand. The finished file must be a 12-byte nonce followed by the
 * AES-GCM output, and the opened plaintext must be a gzip stream that inflates to what was
 * written. The writer is moved before its first write, so state that still pointed at its old
 * place would show up here. Nothing is read until the writer has finished and the file is
 * committed.
 */
#include "dv/app/exports/sealed_gzip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "dv/testing/temp_dir.h"

namespace dv::exports {
namespace {

namespace fs = std::filesystem;

const std::array<std::uint8_t, 12> kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

crypto::Key256 test_key() {
  std::array<std::uint8_t, 32> raw{};
  // Gives 3, 10, 17 up to 220, so no byte repeats and none wraps.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return crypto::Key256(raw);
}

// Started on a thread that has ended before the first deflate, as a frame
// that has returned would be: its stack is gone or given to the next
// thread, which fills it with other bytes.
std::optional<SealedGzipWriter> start_on_a_finished_thread(storage::ReplacingFile& file, const crypto::Key256& key) {
  std::optional<SealedGzipWriter> started;
  std::thread([&] {
    auto w = SealedGzipWriter::start(file, key, crypto::GcmNonce(kNonce), {});
    if (w) started.emplace(std::move(*w));
  }).join();
  std::thread([] {
    // Volatile keeps these stores in place, since nothing reads the array afterwards.
    volatile unsigned char junk[256 * 1024];
    for (std::size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<unsigned char>(0xA5 ^ i);
  }).join();
  return started;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string inflate_gzip(const std::vector<std::uint8_t>& gz) {
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib demand a gzip header and trailer.
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::vector<std::uint8_t> input = gz;
  zs.next_in = input.data();
  zs.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buf[4096];
  int rc = Z_OK;
  // Truncated input ends the loop with an error code rather than spinning, and the check below
  // then fails.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

TEST(SealedGzipWriter, TheGzipHeaderIsExactlyTheDocumentedOneAfterTheWriterMoved) {
  test_support::TempDir dir;
  const auto target = dir.path / "stream.bin";
  const auto key = test_key();
  storage::ReplacingFile file;
  ASSERT_FALSE(file.open(target));

  auto started = start_on_a_finished_thread(file, key);
  ASSERT_TRUE(started);
  SealedGzipWriter writer = std::move(*started);
  const std::string text(100000, 'x');
  ASSERT_TRUE(writer.write("{\"a\":"));
  ASSERT_TRUE(writer.write(text));
  ASSERT_TRUE(writer.finish());
  ASSERT_FALSE(file.commit());

  const std::string sealed = read_file(target);
  ASSERT_GT(sealed.size(), kNonce.size());
  ASSERT_EQ(sealed.substr(0, kNonce.size()), std::string(kNonce.begin(), kNonce.end()));
  auto body = std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()) + kNonce.size(),
                        sealed.size() - kNonce.size());
  auto opened = crypto::gcm_open(key, crypto::GcmNonce(kNonce), {}, body);
  ASSERT_TRUE(opened && opened->has_value());
  const auto& plain = **opened;
  ASSERT_GE(plain.size(), 10u);
  const std::vector<std::uint8_t> head(plain.begin(), plain.begin() + 10);
  // Two magic bytes, deflate, no flags, a zero four-byte time, no extra flags and an unknown
  // system, so nothing here varies between runs.
  EXPECT_EQ(head, (std::vector<std::uint8_t>{0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff}));
  EXPECT_EQ(inflate_gzip(plain), "{\"a\":" + text);
}

}  // namespace
}  // namespace dv::exports
