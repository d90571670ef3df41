#include "dv/storage/write_behind.h"

#include <fcntl.h>

namespace dv::storage {

namespace {
constexpr std::uint64_t kWindow = std::uint64_t{8} << 20;
}  // namespace

void WriteBehind::wrote_up_to(std::uint64_t end) {
  // Best effort: the file's final sync is what makes it durable, so a
  // refusal here (another file system, an old kernel) only costs the smoothing.
  while (end - started_ >= kWindow) {
    (void)::sync_file_range(fd_, static_cast<off_t>(started_), kWindow, SYNC_FILE_RANGE_WRITE);
    if (started_ >= kWindow) {
      (void)::sync_file_range(fd_, static_cast<off_t>(started_ - kWindow), kWindow,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    started_ += kWindow;
  }
}

}  // namespace dv::storage
