#include "dv/storage/kept_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace dv::storage {
namespace {

using FileId = std::pair<dev_t, ino_t>;

std::mutex registry_mutex;
std::map<FileId, int> descriptors;  // guarded by registry_mutex

// A file removed from every folder (a checked temporary copy) can no longer
// be opened by anyone else, so no lock on it matters: its descriptor goes.
void forget_removed_files() {
  for (auto it = descriptors.begin(); it != descriptors.end();) {
    struct stat st {};
    if (::fstat(it->second, &st) == 0 && st.st_nlink == 0) {
      ::close(it->second);
      it = descriptors.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

int kept_descriptor(const std::filesystem::path& file) {
  std::lock_guard lock(registry_mutex);
  forget_removed_files();
  // Found by the file's identity, without opening it again: a second
  // descriptor could never be closed either.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (auto it = descriptors.find({st.st_dev, st.st_ino}); it != descriptors.end()) return it->second;
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Kept under its identity. A file already kept under it (the path was
  // replaced between stat and open, and back) keeps its first descriptor;
  // this one stays open, unnamed: it may not be closed either.
  if (::fstat(fd, &st) == 0) descriptors.emplace(FileId{st.st_dev, st.st_ino}, fd);
  return fd;
}

void let_go_of_kept_descriptor(const std::filesystem::path& file) {
  std::lock_guard lock(registry_mutex);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  if (auto it = descriptors.find({st.st_dev, st.st_ino}); it != descriptors.end()) {
    ::close(it->second);
    descriptors.erase(it);
  }
}

void let_go_of_removed_files() {
  std::lock_guard lock(registry_mutex);
  forget_removed_files();
}

}  // namespace dv::storage
