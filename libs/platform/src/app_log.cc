/*
 * Appends time-stamped entries to a log file and builds the texts and path that go with it.
 * Logging is best effort: if the file cannot be opened, the entry is dropped without telling the
 * caller. No state is kept between calls, as each entry opens and closes the file itself.
 */
#include "dv/platform/app_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace dv::platform {
namespace {

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct, so threads logging at once share no static buffer.
  localtime_r(&now, &local);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buf, n);
}

}  // namespace

void append_log_line(const std::filesystem::path& log_path, std::string_view text) {
  if (log_path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(log_path.parent_path(), ignored);
  }
  int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per entry, so that entries of different threads never mix.
  std::string entry = local_timestamp();
  entry.reserve(entry.size() + text.size() + 2);
  entry.push_back(' ');
  entry.append(text);
  entry.push_back('\n');
  std::size_t done = 0;
  // Goes round again only after an interrupted or short write; any other error drops the rest of
  // the entry.
  while (done < entry.size()) {
    ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string internal_error_line(std::string_view command, const ApiError& error) {
  std::string line(command);
  line += ": ";
  line += error_code_name(error.code);
  line += ' ';
  line += error.message;
  return line;
}

std::filesystem::path app_log_file(const std::filesystem::path& data_dir) {
  return data_dir / "logs" / "teskora.log";
}

}  // namespace dv::platform
