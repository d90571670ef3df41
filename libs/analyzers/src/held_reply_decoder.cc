/*
 * Keeps input in order around a held reply: feed queues bytes while one is held, and release
 * settles it and then runs the queue, which may stop at another held reply.
 */
#include "dv/analyzers/decoder.h"

namespace dv::analyzers {

DecodeOutput HeldReplyDecoder::feed(std::string_view bytes) {
  DecodeOutput out;
  if (holding()) {
    queued_.append(bytes);
    return out;
  }
  run(bytes, out);
  return out;
}

DecodeOutput HeldReplyDecoder::release(bool stored) {
  DecodeOutput out;
  if (!holding()) return out;
  let_go(stored, out);
  const std::string queued = std::move(queued_);
  queued_.clear();
  run(queued, out);
  return out;
}

}  // namespace dv::analyzers
