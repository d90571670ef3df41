// The pieces compressed side by side join into one raw DEFLATE stream that a
// single inflater reads back whole, whatever the size against the piece and
// however many threads; inflated side by side with their map they give the
// same bytes, and a map that does not match the stream is refused, never
// read into something else. (A changed byte is the sealing's to catch: raw
// DEFLATE carries no check of its own.)
#include "dv/app/backup/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace dv::backup {
namespace {

// One inflater over the whole stream; it must end exactly at its end.
std::optional<Bytes> inflate_all(const Bytes& in, std::size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  Bytes out(expected + 1);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

Bytes sample(std::size_t size, bool random) {
  Bytes b(size);
  std::mt19937 gen(42);
  for (std::size_t i = 0; i < size; ++i) {
    b[i] = random ? static_cast<std::uint8_t>(gen()) : static_cast<std::uint8_t>("SQLite pages "[i % 13]);
  }
  return b;
}

TEST(ParallelDeflate, PiecesJoinIntoOneStream) {
  constexpr std::size_t kPiece = 1000;
  struct Case {
    std::size_t size;
    bool random;
    unsigned threads;
  };
  const Case cases[] = {
      {0, false, 4},         {1, false, 4},           {kPiece - 1, true, 2},  {kPiece, false, 3},
      {kPiece + 1, true, 4}, {7 * kPiece + 3, false, 4}, {7 * kPiece + 3, true, 1}, {40 * kPiece, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << (c.random ? "random" : "repeating") << ", "
                                      << c.threads << " threads");
    const Bytes in = sample(c.size, c.random);
    auto out = parallel_deflate(in, c.threads, kPiece);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->pieces.ends.size(), std::max<std::size_t>(1, (c.size + kPiece - 1) / kPiece));
    auto back = inflate_all(out->data, in.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, in);
    if (!c.random && c.size > kPiece) EXPECT_LT(out->data.size(), in.size() / 4);
    EXPECT_EQ(out->pieces.ends.back(), out->data.size());

    Bytes side_by_side(in.size(), 0xEE);
    auto r = parallel_inflate(out->data, out->pieces, side_by_side, c.threads);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(side_by_side, in);
  }
}

TEST(ParallelDeflate, AMapThatDoesNotMatchTheStreamIsRefused) {
  constexpr std::size_t kPiece = 1000;
  const Bytes in = sample(5 * kPiece + 10, false);
  const Deflated made = parallel_deflate(in, 2, kPiece).value();
  // One stream of the whole, with back-references across every boundary.
  const Deflated whole = parallel_deflate(in, 1, in.size()).value();
  DeflatePieces whole_as_pieces = made.pieces;
  for (std::size_t i = 0; i < whole_as_pieces.ends.size(); ++i) {
    whole_as_pieces.ends[i] = whole.data.size() * (i + 1) / whole_as_pieces.ends.size();
  }
  DeflatePieces shifted = made.pieces;
  shifted.ends[1] -= 1;
  DeflatePieces too_few = made.pieces;
  too_few.ends.pop_back();
  DeflatePieces past_the_end = made.pieces;
  past_the_end.ends.back() += 1;

  struct Case {
    const char* what;
    const Bytes& stream;
    const DeflatePieces& pieces;
    std::size_t out_size;
  };
  const Case cases[] = {
      {"one stream cut where it was not flushed", whole.data, whole_as_pieces, in.size()},
      {"a piece end off by one", made.data, shifted, in.size()},
      {"fewer pieces than the output needs", made.data, too_few, in.size()},
      {"an end past the stream", made.data, past_the_end, in.size()},
      {"an output one byte short", made.data, made.pieces, in.size() - 1},
      {"an output one byte long", made.data, made.pieces, in.size() + 1},
  };
  for (const Case& c : cases) {
    Bytes out(c.out_size);
    auto r = parallel_inflate(c.stream, c.pieces, out, 4);
    EXPECT_FALSE(r) << c.what;
    // Whatever passed would have to be the input itself.
    if (r) EXPECT_EQ(out, in) << c.what;
  }
}

}  // namespace
}  // namespace dv::backup
