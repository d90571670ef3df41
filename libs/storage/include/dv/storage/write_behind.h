#pragma once
// A large file written in order is flushed to the disk as it grows, a window
// behind the writer, so it never holds much unwritten data. The lab's commits
// sync the database's log on the same disk, and a file system may make that
// sync wait for every other file's unwritten data: a backup's or a restore's
// backlog of hundreds of MB would stall each desk's commit meanwhile.
#include <cstdint>

namespace dv::storage {

class WriteBehind {
 public:
  explicit WriteBehind(int fd) : fd_(fd) {}
  // The file now holds its bytes up to `end` (written in order from 0).
  void wrote_up_to(std::uint64_t end);

 private:
  int fd_;
  std::uint64_t started_ = 0;  // writeback started for the bytes before this
};

}  // namespace dv::storage
