#include "dv/storage/page_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "dv/storage/kept_descriptor.h"

namespace dv::storage {
namespace {

// The engine never writes the page that holds the byte at 1 GiB (its file
// locks live there).
constexpr std::uint64_t kPendingByte = 0x40000000;
// What one thread reads at a time: long runs keep the disk's read-ahead
// useful, and enough of them keep every thread busy.
constexpr std::size_t kRangeBytes = 16u << 20;
constexpr int kReadTries = 3;

// The file through the process's kept descriptor of it: closing one of our
// own would drop the engine's locks on the file (kept_descriptor.h).
class File {
 public:
  explicit File(const std::filesystem::path& path) : fd_(kept_descriptor(path)) {
    if (fd_ >= 0) (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  }
  // Reads up to n bytes at offset: the bytes read (fewer at the end of the
  // file), or -1 on an error.
  std::int64_t read_at(std::uint8_t* buf, std::size_t n, std::uint64_t offset) const {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd_, buf + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  int fd_;
};

std::string open_failure(const std::filesystem::path& file) {
  return "page check: cannot open " + file.string() + ": " + std::strerror(errno);
}

bool all_zero(std::span<const std::uint8_t> page) {
  // Each byte equal to the next and the first zero; memcmp runs at memory speed.
  return page.empty() || (page[0] == 0 && std::memcmp(page.data(), page.data() + 1, page.size() - 1) == 0);
}

class PageReader {
 public:
  PageReader(const File& file, const PageAuthenticator& auth)
      : file_(file), layout_(auth.layout()), verifier_(auth), page_(layout_.page_size) {}

  bool ready() const { return verifier_.ready(); }
  std::uint64_t locking_page() const { return kPendingByte / layout_.page_size + 1; }

  // Whether a page read whole is sound (or no page to check).
  bool sound(std::uint64_t pgno, std::span<const std::uint8_t> page) {
    if (pgno == locking_page() || all_zero(page)) return true;
    return verifier_.verify(pgno, page);
  }

  // The page read on its own, tried three times before a failing read is a
  // finding. A page past the end of the file is none.
  std::optional<PageFinding> check_alone(std::uint64_t pgno) {
    const std::size_t ps = layout_.page_size;
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
      const std::int64_t got = file_.read_at(page_.data(), ps, (pgno - 1) * ps);
      if (got == 0) return std::nullopt;
      if (got == static_cast<std::int64_t>(ps)) {
        if (sound(pgno, page_)) return std::nullopt;
        return PageFinding{pgno, PageFinding::What::hmac, 0};
      }
    }
    return PageFinding{pgno, PageFinding::What::read_error, ps};
  }

 private:
  const File& file_;
  const PageLayout& layout_;
  PageVerifier verifier_;
  std::vector<std::uint8_t> page_;
};

}  // namespace

std::string PageFinding::text(const PageLayout& layout) const {
  const std::string n = std::to_string(page);
  switch (what) {
    case What::hmac: return "HMAC verification failed for page " + n;
    case What::read_error:
      return "error reading " + std::to_string(bytes) + " bytes from file page " + n + " at offset " +
             std::to_string((page - 1) * layout.page_size);
    case What::short_page:
      return "page " + n + " has an invalid size of " + std::to_string(bytes) + " bytes (expected " +
             std::to_string(layout.page_size) + " bytes)";
  }
  return n;
}

Result<std::vector<PageFinding>, StoreError> scan_pages(const std::filesystem::path& file, const PageAuthenticator& auth,
                                                        const PageCheckOptions& options) {
  const PageLayout& layout = auth.layout();
  const std::size_t ps = layout.page_size;
  std::uint64_t size = 0;
  {
    const File first(file);
    if (!first.ok()) return std::unexpected(StoreError::sqlite(open_failure(file)));
    size = first.size();
  }
  const std::uint64_t pages = size / ps;
  const std::uint64_t range_pages = std::max<std::uint64_t>(1, kRangeBytes / ps);
  const std::uint64_t ranges = (pages + range_pages - 1) / range_pages;
  const unsigned threads = static_cast<unsigned>(std::clamp<std::uint64_t>(ranges, 1, std::max(1u, options.threads)));

  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<PageFinding> findings;
  std::optional<std::string> failure;  // guarded by mutex

  auto work = [&] {
    const File own(file);
    if (!own.ok()) {
      std::lock_guard lock(mutex);
      failure = open_failure(file);
      stop = true;
      return;
    }
    PageReader reader(own, auth);
    if (!reader.ready()) {
      std::lock_guard lock(mutex);
      failure = "page check: the HMAC could not be set up";
      stop = true;
      return;
    }
    std::vector<std::uint8_t> buffer(range_pages * ps);
    std::vector<PageFinding> found;
    while (!stop.load(std::memory_order_relaxed)) {
      const std::uint64_t index = next.fetch_add(1);
      if (index >= ranges) break;
      if (options.cancelled && options.cancelled()) {
        std::lock_guard lock(mutex);
        failure = "interrupted";
        stop = true;
        break;
      }
      const std::uint64_t first = index * range_pages + 1;
      const std::uint64_t count = std::min(range_pages, pages - first + 1);
      const std::int64_t got = own.read_at(buffer.data(), count * ps, (first - 1) * ps);
      // Pages read whole are checked in place; the rest of the range alone.
      const std::uint64_t whole = got > 0 ? static_cast<std::uint64_t>(got) / ps : 0;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t pgno = first + i;
        if (i < whole) {
          if (!reader.sound(pgno, std::span<const std::uint8_t>(buffer.data() + i * ps, ps))) {
            found.push_back({pgno, PageFinding::What::hmac, 0});
          }
        } else if (auto f = reader.check_alone(pgno)) {
          found.push_back(*f);
        }
      }
    }
    std::lock_guard lock(mutex);
    findings.insert(findings.end(), found.begin(), found.end());
  };
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  if (failure) return std::unexpected(StoreError::sqlite(*failure));
  if (size % ps != 0) findings.push_back({pages + 1, PageFinding::What::short_page, size % ps});
  std::sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) { return a.page < b.page; });
  return findings;
}

Result<std::vector<PageFinding>, StoreError> reread_pages(const std::filesystem::path& file,
                                                          const PageAuthenticator& auth,
                                                          const std::vector<PageFinding>& findings) {
  const std::size_t ps = auth.layout().page_size;
  const File own(file);
  if (!own.ok()) return std::unexpected(StoreError::sqlite(open_failure(file)));
  PageReader reader(own, auth);
  if (!reader.ready()) return std::unexpected(StoreError::sqlite("page check: the HMAC could not be set up"));
  const std::uint64_t size = own.size();
  std::vector<PageFinding> still;
  for (const auto& f : findings) {
    if (f.what == PageFinding::What::short_page) {
      if (size % ps != 0) still.push_back({size / ps + 1, PageFinding::What::short_page, size % ps});
      continue;
    }
    if (auto again = reader.check_alone(f.page)) still.push_back(*again);
  }
  return still;
}

std::string findings_text(const std::vector<PageFinding>& findings, const PageLayout& layout, std::size_t shown) {
  std::string joined;
  for (std::size_t i = 0; i < findings.size() && i < shown; ++i) {
    if (i > 0) joined += "; ";
    joined += findings[i].text(layout);
  }
  if (findings.size() > shown) joined += "; and " + std::to_string(findings.size() - shown) + " more pages";
  return joined;
}

}  // namespace dv::storage
