#pragma once
// Raw DEFLATE (RFC 1951) of a large buffer on several threads, and its
// inverse for a stream made so. The input is cut into pieces of equal size
// that are compressed side by side, each on a stream of its own that ends in
// a sync flush (an empty stored block, so it ends on a byte boundary and
// nothing in a later piece refers back into it), the last one with the
// stream's end. Joined in order they are one raw DEFLATE stream that any
// inflater reads as a whole; whoever knows where the pieces end may also
// inflate them side by side.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dv/core/codec.h"
#include "dv/core/result.h"

namespace dv::backup {

inline constexpr std::size_t kDeflatePiece = 4u << 20;

// Where the pieces of a stream end: every piece but the last inflates to
// `piece` bytes; ends[i] is the offset in the stream just after piece i.
struct DeflatePieces {
  std::size_t piece = kDeflatePiece;
  std::vector<std::size_t> ends;
};

struct Deflated {
  Bytes data;
  DeflatePieces pieces;
};

// Level 1 on up to `threads` threads (at least one); the stream's buffer
// starts at a third of the input's size. Fails only when zlib cannot start
// or run a stream (the text says which).
Result<Deflated, std::string> parallel_deflate(std::span<const std::uint8_t> input, unsigned threads,
                                              std::size_t piece = kDeflatePiece);

// Inflates such a stream into exactly out.size() bytes, its pieces side by
// side. Every piece must fill its share exactly and end where `pieces` says,
// on a block boundary (the last one at the stream's end), else the answer is
// the failure's text ("corrupt deflate stream" and the like). What inflates
// this way inflates the same way as one stream.
Result<void, std::string> parallel_inflate(std::span<const std::uint8_t> stream, const DeflatePieces& pieces,
                                           std::span<std::uint8_t> out, unsigned threads);

// The threads a backup compresses on: the machine's cores, at most four, so
// that the lab's own work keeps some.
unsigned deflate_threads();

}  // namespace dv::backup
