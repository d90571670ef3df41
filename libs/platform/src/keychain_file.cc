/*
 * Stores each keychain item as a file at root/service/account. item_path checks the key and builds
 * that path for the other methods; copy_matching reads the file under a size limit, while add and
 * update share write. write puts the data in a temporary file in the same folder, flushes it and
 * only then gives it the final name, so a reader sees a whole item or none. No lock is held: the
 * file system calls settle races between writers.
 */
#include "dv/platform/keychain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "unique_fd.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// An item larger than this is not one of ours.
constexpr std::size_t kMaxItemBytes = 1 << 20;

KeychainError io_failure(std::string_view what, const fs::path& path, int err) {
  return {kStatusIo, "file store: cannot " + std::string(what) + " " + path.string() + ": " + std::strerror(err)};
}

bool plain_char(unsigned char c) {
  // "%" is not in this set, so a literal one is escaped too ("a%" becomes "a%25") and two accounts
  // cannot share a file name.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// The account as a file name: letters, digits, "-", "_" and "." stay, every
// other byte (and a leading ".") becomes "%" and two hex digits, so that
// names cannot leave the folder or clash with the hidden temporary files.
std::string file_name_of(std::string_view account) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // ".a/b" becomes "%2Ea%2Fb": "/" is 0x2F, whose high half gives "2" and low half "F". A dot
  // after the first position stays.
  for (std::size_t i = 0; i < account.size(); ++i) {
    auto c = static_cast<unsigned char>(account[i]);
    if (plain_char(c) && !(i == 0 && c == '.')) {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 0xF]};
    }
  }
  return out;
}

// The service is used as a folder name unescaped, so a name that would leave the root or be cut
// short is refused.
bool plain_folder_name(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// Creates the folder and its missing parents, each new one 0700.
KeychainResult<void> make_private_dirs(const fs::path& dir) {
  // The deepest folder is tried first, and only ENOENT leads to its parent. With /a present,
  // /a/b/c fails, /a/b is made, then /a/b/c is tried again. EEXIST counts as success, so another
  // process may create the same folder meanwhile.
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT || !dir.has_parent_path() || dir.parent_path() == dir) {
    return std::unexpected(io_failure("create folder", dir, errno));
  }
  if (auto made = make_private_dirs(dir.parent_path()); !made) return made;
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  return std::unexpected(io_failure("create folder", dir, errno));
}

KeychainResult<void> write_all(int fd, std::span<const std::uint8_t> data, const fs::path& path) {
  while (!data.empty()) {
    auto n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_failure("write", path, errno));
    }
    // A write may take only part of the data: after 60 of 100 bytes the loop goes on with the last
    // 40.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Flushes the folder entry, so that a new name outlasts a crash. Failure is ignored because the
// item is already in place.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

KeychainResult<fs::path> FileKeychain::item_path(const ItemKey& key) const {
  if (root_.empty()) {
    return std::unexpected(KeychainError{
        kStatusNotAvailable, "file store: no configuration folder is known (neither XDG_CONFIG_HOME nor HOME is set)"});
  }
  if (!plain_folder_name(key.service) || key.account.empty()) {
    return std::unexpected(KeychainError::of(kStatusParam));
  }
  return root_ / key.service / file_name_of(key.account);
}

// Also works for a key without a usable path; the text then gives the reason.
std::string FileKeychain::describe(const ItemKey& key) const {
  auto path = item_path(key);
  return path ? "file " + path->string() : "file store (" + path.error().text + ")";
}

KeychainResult<SecureBytes> FileKeychain::copy_matching(const ItemKey& key) {
  auto path = DV_TRY(item_path(key));
  // O_NOFOLLOW makes the open fail if the item itself is a symbolic link. The checks below use the
  // open descriptor, so they concern the same file that is read.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::unexpected(KeychainError::of(kStatusItemNotFound));
    return std::unexpected(io_failure("open", path, errno));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(io_failure("read", path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(KeychainError{kStatusIo, "file store: not a file: " + path.string()});
  if (static_cast<std::size_t>(st.st_size) > kMaxItemBytes) {
    return std::unexpected(KeychainError{kStatusIo, "file store: item too large: " + path.string()});
  }
  SecureBytes data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[4096];
  for (;;) {
    auto n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      OPENSSL_cleanse(chunk, sizeof chunk);
      return std::unexpected(io_failure("read", path, errno));
    }
    if (n == 0) break;
    // Counted again because the file may have grown since fstat. Exactly 1048576 bytes still pass.
    if (data.size() + static_cast<std::size_t>(n) > kMaxItemBytes) {
      OPENSSL_cleanse(chunk, sizeof chunk);
      return std::unexpected(KeychainError{kStatusIo, "file store: item too large: " + path.string()});
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  // The stack buffer held item bytes, so each way out of the loop wipes it.
  OPENSSL_cleanse(chunk, sizeof chunk);
  return data;
}

KeychainResult<void> FileKeychain::add(const ItemKey& key, std::span<const std::uint8_t> data) {
  return write(key, data, false);
}

KeychainResult<void> FileKeychain::update(const ItemKey& key, std::span<const std::uint8_t> data) {
  return write(key, data, true);
}

KeychainResult<void> FileKeychain::write(const ItemKey& key, std::span<const std::uint8_t> data, bool replace) {
  auto path = DV_TRY(item_path(key));
  auto dir = path.parent_path();
  struct stat st{};
  // lstat does not follow links, so even a dangling link counts as an existing item.
  if (replace && ::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::unexpected(KeychainError::of(kStatusItemNotFound));
    return std::unexpected(io_failure("read", path, errno));
  }
  if (!replace && ::lstat(path.c_str(), &st) == 0) return std::unexpected(KeychainError::of(kStatusDuplicateItem));
  DV_TRY(make_private_dirs(dir));

  // mkstemp creates the file 0600 before a byte is written.
  std::string tmp_name = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen name over the X's in tmp_name, which must therefore be modifiable.
  // The file lies in the target folder because rename and link do not work across file systems.
  Fd fd(::mkostemp(tmp_name.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(io_failure("create", tmp_name, errno));
  fs::path tmp = tmp_name;
  // Removes the temporary file on each failure after its creation. The error is built before the
  // unlink, which could change errno.
  auto fail = [&](KeychainError e) -> KeychainResult<void> {
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail(io_failure("set the mode of", tmp, errno));
  if (auto w = write_all(fd.get(), data, tmp); !w) return fail(w.error());
  // The data must reach the disk before the final name points to it; otherwise a crash could leave
  // an empty or partial item.
  if (::fsync(fd.get()) != 0) return fail(io_failure("write", tmp, errno));
  if (fd.close() != 0) return fail(io_failure("write", tmp, errno));

  if (replace) {
    // rename swaps the item in one step, so readers find the old or the new content.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(io_failure("replace", path, errno));
  } else {
    // link() never replaces: an item that appeared meanwhile stays as it is.
    if (::link(tmp.c_str(), path.c_str()) != 0) {
      // Another writer added the item after the lstat check; the result is the same as if that
      // check had seen it.
      if (errno == EEXIST) return fail(KeychainError::of(kStatusDuplicateItem));
      return fail(io_failure("create", path, errno));
    }
    ::unlink(tmp.c_str());
  }
  sync_folder(dir);
  return {};
}

}  // namespace dv::platform
