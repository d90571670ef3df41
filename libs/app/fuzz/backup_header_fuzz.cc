// The backup file's reader on any bytes: the magic line, the clear header
// (the manifest) and the payload's length and digest. The bytes are a file
// in memory, read through its /proc path like a file on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dv/app/backup/backup_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("backup", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
  for (std::size_t at = 0; at < size;) {
    ssize_t n = pwrite(fd, data + at, size - at, static_cast<off_t>(at));
    if (n <= 0) std::abort();
    at += static_cast<std::size_t>(n);
  }
  auto file = dv::backup::read_backup_file(path);
  if (file && file->payload_offset + file->manifest.payload_len != size) std::abort();
  return 0;
}
