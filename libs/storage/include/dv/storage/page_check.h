#pragma once
// Every page of a database file checked against its HMAC (page_auth.h), on
// several threads over ranges of pages, at 64-bit offsets. Reads the file as
// it lies on disk (the write-ahead log aside, free pages included); a page
// that reads torn because a checkpoint was writing it is the caller's to
// read again (reread_pages) while no checkpoint can run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dv/core/result.h"
#include "dv/core/store_error.h"
#include "dv/storage/page_auth.h"

namespace dv::storage {

struct PageFinding {
  enum class What { hmac, read_error, short_page };
  std::uint64_t page = 0;  // counted from 1
  What what = What::hmac;
  std::uint64_t bytes = 0;  // read_error: the bytes asked for; short_page: the bytes there

  // As the engine's own check words it, with the true 64-bit offset.
  std::string text(const PageLayout& layout) const;
  bool operator==(const PageFinding&) const = default;
};

struct PageCheckOptions {
  unsigned threads = 4;
  // Polled between ranges: true ends the check with Sqlite "interrupted".
  std::function<bool()> cancelled;
};

// The pages of `file` that fail, in page order. A page of zeros only (never
// written: a free page a checkpoint skipped) and the locking page at 1 GiB
// are no finding. A page that cannot be read is tried three times before it
// is one. Fails (Sqlite) only when the file cannot be opened or the check
// was cancelled.
Result<std::vector<PageFinding>, StoreError> scan_pages(const std::filesystem::path& file, const PageAuthenticator& auth,
                                                        const PageCheckOptions& options = {});

// The findings that still stand when their pages are read again (the file
// may have grown or shrunk meanwhile).
Result<std::vector<PageFinding>, StoreError> reread_pages(const std::filesystem::path& file,
                                                          const PageAuthenticator& auth,
                                                          const std::vector<PageFinding>& findings);

// The findings' texts joined by "; ", at most `shown` of them and then how
// many more there are.
std::string findings_text(const std::vector<PageFinding>& findings, const PageLayout& layout, std::size_t shown = 50);

}  // namespace dv::storage
