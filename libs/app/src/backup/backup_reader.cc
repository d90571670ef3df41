// Reading a backup file's header. The header is not authenticated, so every
// number in it is bounded before the program allocates, derives or reads
// anything by it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dv/app/backup/backup_format.h"
#include "dv/app/backup/sha256_stream.h"
#include "dv/core/unicode.h"

namespace dv::backup {
namespace {

constexpr std::size_t kChunk = 1 << 20;

std::error_code last_error() { return {errno, std::system_category()}; }

int open_for_reading(const std::filesystem::path& p) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer that
  // never comes; the caller refuses whatever is no regular file.
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Up to n bytes at `offset`; fewer only at the end of the file. Positioned
// reads: the descriptor may be shared (a writer's own, read back).
Result<std::size_t, BackupError> read_at(int fd, std::uint64_t offset, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(BackupError::io(last_error()));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// The header's lines, read from the start of the file through a buffer.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The bytes up to and including the next line feed (or to the end of the
  // file); at most `limit` bytes before the line feed, else none.
  Result<std::optional<std::string>, BackupError> line(std::size_t limit) {
    std::string out;
    for (;;) {
      if (pos_ == buf_.size()) {
        buf_.resize(64 * 1024);
        auto n = DV_TRY(read_at(fd_, filled_, buf_.data(), buf_.size()));
        buf_.resize(n);
        filled_ += n;
        pos_ = 0;
        if (n == 0) return out;
      }
      std::uint8_t c = buf_[pos_++];
      ++consumed_;
      out.push_back(static_cast<char>(c));
      if (c == '\n') return out;
      if (out.size() > limit) return std::optional<std::string>();
    }
  }
  std::uint64_t consumed() const { return consumed_; }

 private:
  int fd_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::uint64_t filled_ = 0;
  std::uint64_t consumed_ = 0;
};

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t' ||
                        s.back() == '\f' || s.back() == '\v')) {
    s.remove_suffix(1);
  }
  return s;
}

// The numbers that size later work, bounded.
std::optional<std::string> header_fault(const Manifest& m, std::uint64_t rest) {
  if (rest != m.payload_len) return "checksum mismatch";
  const auto& k = m.kdf;
  if (k.m_kib < 8 || k.m_kib > (1u << 20) || k.t < 1 || k.t > 16 || k.p < 1 || k.p > 16) {
    return "key derivation settings out of range";
  }
  if (m.format == 2) {
    if (m.plain_len == 0 || m.plain_len > kMaxPlainLen || m.plain_len / kMaxInflateRatio > m.payload_len) {
      return "image size out of range";
    }
  } else if (m.plain_len != 0) {
    return "image size out of range";
  }
  return std::nullopt;
}

}  // namespace

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<BackupFile, BackupError> read_backup_header(const std::filesystem::path& path) {
  int fd = open_for_reading(path);
  if (fd < 0) return std::unexpected(BackupError::io(last_error()));
  return read_backup_header(std::make_shared<const OpenFile>(fd), path);
}

Result<BackupFile, BackupError> read_backup_header(std::shared_ptr<const OpenFile> file,
                                                   const std::filesystem::path& path) {
  struct stat st{};
  if (::fstat(file->fd(), &st) != 0) return std::unexpected(BackupError::io(last_error()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(BackupError::not_a_backup());

  LineReader in(file->fd());
  auto magic_line = DV_TRY(in.line(kMaxMagicLine));
  if (!magic_line) return std::unexpected(BackupError::not_a_backup());
  if (!is_valid_utf8(*magic_line)) return std::unexpected(BackupError::io_text("stream did not contain valid UTF-8"));
  auto magic = trim_end(*magic_line);
  std::uint32_t format = 0;
  if (magic == "QMBAK1") format = 1;
  else if (magic == "QMBAK2") format = 2;
  else if (magic == "QMBAK3") format = 3;
  else return std::unexpected(BackupError::not_a_backup());

  auto manifest_line = DV_TRY(in.line(kMaxManifestLine));
  if (!manifest_line) return std::unexpected(BackupError::damaged("header is too long"));
  if (!is_valid_utf8(*manifest_line)) return std::unexpected(BackupError::io_text("stream did not contain valid UTF-8"));
  auto manifest = json::from_text<Manifest>(trim_end(*manifest_line));
  if (!manifest || manifest->format != format) return std::unexpected(BackupError::not_a_backup());

  std::uint64_t offset = in.consumed();
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t rest = size >= offset ? size - offset : 0;
  if (auto fault = header_fault(*manifest, rest)) return std::unexpected(BackupError::damaged(*fault));

  return BackupFile{path, std::move(*manifest), offset, std::move(file)};
}

Result<BackupFile, BackupError> read_backup_file(const std::filesystem::path& path) {
  auto file = DV_TRY(read_backup_header(path));
  DV_TRY(stream_payload(file, [](std::span<const std::uint8_t>) -> Result<void, BackupError> { return {}; }));
  return file;
}

Result<BackupFile, BackupError> read_backup_file(std::shared_ptr<const OpenFile> open,
                                                 const std::filesystem::path& path) {
  auto file = DV_TRY(read_backup_header(std::move(open), path));
  DV_TRY(stream_payload(file, [](std::span<const std::uint8_t>) -> Result<void, BackupError> { return {}; }));
  return file;
}

Result<void, BackupError> stream_payload(const BackupFile& file, const PayloadSink& sink) {
  const int fd = file.file->fd();
  Sha256Stream sha;
  std::vector<std::uint8_t> buf(kChunk);
  std::uint64_t at = file.payload_offset;
  std::uint64_t left = file.manifest.payload_len;
  while (left > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
    auto n = DV_TRY(read_at(fd, at, buf.data(), want));
    if (n < want) return std::unexpected(BackupError::damaged("checksum mismatch"));
    std::span<const std::uint8_t> piece(buf.data(), n);
    sha.update(piece);
    DV_TRY(sink(piece));
    at += n;
    left -= n;
  }
  // Bytes beyond the stated length, or another digest: not the file that was written.
  std::uint8_t extra;
  if (DV_TRY(read_at(fd, at, &extra, 1)) != 0 || sha.hex() != file.manifest.payload_sha256) {
    return std::unexpected(BackupError::damaged("checksum mismatch"));
  }
  return {};
}

}  // namespace dv::backup
