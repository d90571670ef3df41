#include "dv/platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "dv/core/unicode.h"
#include "unique_fd.h"

namespace dv::platform {
namespace {

ApiError read_failure(std::string_view why) { return ApiError::validation("Could not read file: " + std::string(why)); }

ApiError read_failure_errno(int err) { return read_failure(io_error_text(std::error_code(err, std::system_category()))); }

}  // namespace

Result<Bytes> read_file_bytes(std::string_view path, const ReadLimit& limit) {
  std::string p(path);
  if (p.find('\0') != std::string::npos) return std::unexpected(read_failure_errno(EINVAL));
  // Refuse anything but a regular file before opening it: opening a device
  // can have effects of its own.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::unexpected(read_failure_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_failure("not a regular file"));
  // O_NONBLOCK keeps a FIFO swapped in since the check from blocking the open.
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(read_failure_errno(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(read_failure_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_failure("not a regular file"));
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit.max_bytes) return std::unexpected(ApiError::validation(limit.too_large));

  Bytes out(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // The file may grow while it is read; one byte past the limit is enough
  // to tell.
  for (;;) {
    if (done == out.size()) {
      if (out.size() > limit.max_bytes) return std::unexpected(ApiError::validation(limit.too_large));
      out.resize(out.size() + 1);
    }
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(read_failure_errno(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

Result<std::string> read_text_file(std::string_view path, const ReadLimit& limit) {
  auto bytes = DV_TRY(read_file_bytes(path, limit));
  std::string text(bytes.begin(), bytes.end());
  if (!is_valid_utf8(text)) return std::unexpected(ApiError::validation("File is not text"));
  return text;
}

}  // namespace dv::platform
