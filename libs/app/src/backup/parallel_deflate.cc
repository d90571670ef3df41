#include "dv/app/backup/parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace dv::backup {
namespace {

using Failure = std::optional<std::string>;

// Runs task(i) for every i below count on up to `threads` threads; the
// failure of the lowest piece that failed, if any.
Failure for_each_piece(std::size_t count, unsigned threads, const std::function<Failure(std::size_t)>& task) {
  std::vector<Failure> failures(count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) failures[i] = task(i);
  };
  {
    std::vector<std::jthread> helpers;
    const auto wanted = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
    for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
    work();
  }
  for (auto& f : failures) {
    if (f) return f;
  }
  return std::nullopt;
}

// One piece on its own raw stream: a sync flush at its end, or the stream's
// end for the last piece.
Failure deflate_piece(std::span<const std::uint8_t> in, bool last, Bytes& out) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "deflate could not start";
  // Room for incompressible input and the flush marker at once.
  out.resize(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool done = last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_in == 0 && z.avail_out > 0;
  out.resize(z.total_out);
  deflateEnd(&z);
  if (!done) return "deflate failed";
  return std::nullopt;
}

// One piece on a fresh inflater: exactly out.size() bytes from exactly `in`,
// ending between two blocks with no bits left over (the last piece: at the
// final block's end). A back-reference into an earlier piece fails here, so
// what passes reads the same within the whole stream.
Failure inflate_piece(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool last) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return "out of memory";
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_in > 0 && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
  const std::size_t made = out.size() - z.avail_out;
  bool longer = false;
  if (rc == Z_OK && z.avail_in > 0) {
    // The share is full: only the flush marker or the final block's end may
    // follow, and they produce nothing.
    std::uint8_t probe = 0;
    z.next_out = &probe;
    z.avail_out = 1;
    rc = inflate(&z, Z_NO_FLUSH);
    longer = z.avail_out == 0;
  }
  const int state = z.data_type;
  const bool input_left = z.avail_in > 0;
  inflateEnd(&z);
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR || longer) return "corrupt deflate stream";
  if (rc == Z_MEM_ERROR) return "out of memory";
  if (made != out.size()) return "failed to fill whole buffer";
  if (last) return rc == Z_STREAM_END ? Failure() : Failure("incomplete deflate stream");
  // 128: between two blocks; +64: in the final block; low bits: unused ones.
  if (rc == Z_STREAM_END || state != 128 || input_left) return "corrupt deflate stream";
  return std::nullopt;
}

}  // namespace

unsigned deflate_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

Result<Deflated, std::string> parallel_deflate(std::span<const std::uint8_t> input, unsigned threads,
                                              std::size_t piece) {
  piece = std::clamp<std::size_t>(piece, 1, 1u << 30);
  const std::size_t count = std::max<std::size_t>(1, (input.size() + piece - 1) / piece);
  std::vector<Bytes> parts(count);
  auto failed = for_each_piece(count, threads, [&](std::size_t i) {
    const std::size_t from = std::min(i * piece, input.size());
    return deflate_piece(input.subspan(from, std::min(piece, input.size() - from)), i + 1 == count, parts[i]);
  });
  if (failed) return std::unexpected(*failed);
  Deflated out;
  out.pieces.piece = piece;
  std::size_t total = 0;
  for (const auto& p : parts) out.pieces.ends.push_back(total += p.size());
  out.data.reserve(std::max(input.size() / 3, total));
  for (auto& p : parts) {
    out.data.insert(out.data.end(), p.begin(), p.end());
    Bytes().swap(p);
  }
  return out;
}

Result<void, std::string> parallel_inflate(std::span<const std::uint8_t> stream, const DeflatePieces& pieces,
                                           std::span<std::uint8_t> out, unsigned threads) {
  const std::size_t count = pieces.ends.size();
  // The map must cover the output exactly and stay within the stream.
  if (pieces.piece == 0 || count != std::max<std::size_t>(1, (out.size() + pieces.piece - 1) / pieces.piece) ||
      pieces.ends.back() > stream.size() || !std::is_sorted(pieces.ends.begin(), pieces.ends.end())) {
    return std::unexpected("the pieces do not fit the stream");
  }
  auto failed = for_each_piece(count, threads, [&](std::size_t i) {
    const std::size_t in_from = i == 0 ? 0 : pieces.ends[i - 1];
    const std::size_t out_from = std::min(i * pieces.piece, out.size());
    return inflate_piece(stream.subspan(in_from, pieces.ends[i] - in_from),
                         out.subspan(out_from, std::min(pieces.piece, out.size() - out_from)), i + 1 == count);
  });
  if (failed) return std::unexpected(*failed);
  return {};
}

}  // namespace dv::backup
