#pragma once
// What one connection may make a decoder hold. Instruments exceed the 247-byte
// frame of the ASTM link standard, so the frame limit is generous; beyond a
// limit the piece is dropped with a warning and a negative reply.
#include <cstddef>

namespace dv::analyzers {

inline constexpr std::size_t kMaxAstmFrameBytes = 64 * 1024;
// The text of one message being joined across frames.
inline constexpr std::size_t kMaxAstmTextBytes = 1024 * 1024;
// The records waiting for their terminator, together.
inline constexpr std::size_t kMaxAstmRecordBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxHl7MessageBytes = 4 * 1024 * 1024;

}  // namespace dv::analyzers
