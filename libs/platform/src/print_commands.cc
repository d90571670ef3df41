/*
 * Carries out the print commands on a PrintBackend: listing printers, printing to a named one,
 * saving a PDF and printing through the dialog. The first checks happen before a job is posted;
 * the command then waits on a JobWait for the job's answer, up to a deadline. Saving a PDF goes on
 * from there: the job writes a temporary file, the command polls it until it is complete and only
 * then renames it over the target.
 */
#include "dv/platform/print_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "dv/core/codec.h"
#include "dv/core/random.h"
#include "print_channel.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

ApiError pdf_failure(const std::string& reason) { return ApiError::internal("Could not create the PDF: " + reason); }

// This wording follows the prefix that pdf_failure adds; the capitalised one below stands alone as
// a message.
constexpr char kPaperRule[] = "the paper size must be between 10 and 1000 mm on each side";
constexpr char kPaperRuleSentence[] = "The paper size must be between 10 and 1000 mm on each side";

bool paper_fits(double width_mm, double height_mm) {
  auto fits = [](double mm) { return std::isfinite(mm) && mm >= kPaperMinMm && mm <= kPaperMaxMm; };
  return fits(width_mm) && fits(height_mm);
}

bool ends_with_pdf(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string tail = name.substr(name.size() - 4);
  // Setting bit 0x20 turns an ASCII capital into its small letter ('P' 0x50 becomes 'p' 0x70), so
  // ".PDF" passes too.
  return tail[0] == '.' && (tail[1] | 0x20) == 'p' && (tail[2] | 0x20) == 'd' && (tail[3] | 0x20) == 'f';
}

// A hidden name in the target's own folder, so the finished file can be
// renamed over the target in one step.
fs::path temporary_beside(const fs::path& target) {
  return target.parent_path() / (".dv-print-" + hex_encode(random_bytes(8)) + ".pdf.part");
}

// Best effort: a path that cannot be opened or flushed does not stop the save.
void flush_to_disk(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Moves the finished file over the target: flushed first, so the target is
// never replaced by a file that a power cut could still empty.
std::optional<std::string> move_into_place(const fs::path& file, const fs::path& target) {
  flush_to_disk(file, O_RDONLY);
  std::error_code ec;
  fs::rename(file, target, ec);
  if (ec) return ec.message();
  // The rename is a change to the folder, so the folder is flushed as well to make the new name
  // last.
  flush_to_disk(target.parent_path(), O_RDONLY | O_DIRECTORY);
  return std::nullopt;
}

}  // namespace

PaperPoints paper_points(double width_mm, double height_mm) {
  // A point is 1/72 inch and an inch is 25.4 mm, so A4 at 210 by 297 mm becomes about 595.28 by
  // 841.89.
  return {width_mm * 72.0 / 25.4, height_mm * 72.0 / 25.4};
}

Result<fs::path, std::string> pdf_target(const std::string& path, const OwnFolders& own) {
  auto target = check_save_target(path, own);
  if (target && !ends_with_pdf(target->filename().string())) return std::unexpected("the file name does not end in .pdf");
  return target;
}

std::vector<PrinterInfo> run_list_printers(PrintBackend& backend) { return backend.list_printers(); }

Result<void> run_print_to(PrintBackend& backend, const PrintTimer& timer, const std::string& printer,
                          std::optional<double> width_mm, std::optional<double> height_mm) {
  std::optional<PaperPoints> paper;
  // A size counts only when both sides are given; otherwise paper stays empty and the job carries
  // no size.
  if (width_mm && height_mm) {
    if (!paper_fits(*width_mm, *height_mm)) return std::unexpected(ApiError::internal(kPaperRuleSentence));
    paper = paper_points(*width_mm, *height_mm);
  }
  const auto printers = backend.list_printers();
  if (std::none_of(printers.begin(), printers.end(), [&](const PrinterInfo& p) { return p.name == printer; })) {
    return std::unexpected(ApiError::internal("Printer \"" + printer + "\" is not on this computer"));
  }

  JobWait wait;
  // Taken before the job is posted, so time spent in posting counts against the wait.
  const std::int64_t deadline = timer.clock.now_ms() + kPrintAnswerMs;
  if (auto refused = backend.post_print_to(PrintToJob{printer, paper, wait.reply()})) {
    return std::unexpected(ApiError::internal(*refused));
  }
  const auto answer = wait.wait_until(timer, deadline);
  // Two layers: an empty outer value means no answer came, while an answer that holds a text is
  // the reason for a failure. An answer without text is success.
  if (!answer) return std::unexpected(ApiError::internal(kPrinterDidNotAnswer));
  if (*answer) return std::unexpected(ApiError::internal(**answer));
  return {};
}

Result<bool> run_save_pdf(PrintBackend& backend, const PrintTimer& timer, const OwnFolders& own,
                          const std::string& path, double width_mm, double height_mm) {
  if (!paper_fits(width_mm, height_mm)) return std::unexpected(pdf_failure(kPaperRule));
  auto checked = pdf_target(path, own);
  if (!checked) return std::unexpected(pdf_failure(checked.error()));
  const fs::path target = std::move(*checked);
  const fs::path file = temporary_beside(target);
  // Shared with the job, which may outlive this command; after abandon() a job that finishes late
  // still removes its file.
  auto progress = std::make_shared<PdfProgress>(file);

  // Every way out below, but success, removes what the job wrote.
  auto give_up = [&](ApiError error) -> Result<bool> {
    progress->abandon();
    return std::unexpected(std::move(error));
  };

  {
    JobWait wait;
    const std::int64_t deadline = timer.clock.now_ms() + kPdfStartMs;
    if (auto refused = backend.post_save_pdf(PdfJob{file, paper_points(width_mm, height_mm), wait.reply(), progress})) {
      return give_up(pdf_failure(*refused));
    }
    const auto answer = wait.wait_until(timer, deadline);
    if (!answer) return give_up(pdf_failure(kPdfDidNotStart));
    if (*answer) return give_up(pdf_failure(**answer));
  }

  // The file is complete once the print system says it has finished and two
  // looks in a row find the same size above zero.
  std::optional<std::uintmax_t> last_size;
  for (int poll = 0; poll < kPdfPolls; ++poll) {
    timer.sleep(kPdfPollMs);
    const auto outcome = progress->outcome();
    if (outcome && *outcome) return give_up(pdf_failure(**outcome));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) continue;
    // The earlier look may date from before the outcome: sizes 4096, 9000, 9000 with the outcome
    // arriving at the third look are accepted there. last_size starts empty and matches no size,
    // so one look is never enough.
    if (outcome && size > 0 && last_size == size) {
      if (auto failed = move_into_place(file, target)) return give_up(pdf_failure(*failed));
      return true;
    }
    last_size = size;
  }
  return give_up(ApiError::internal(kPdfNotWritten));
}

Result<void> run_print_page(PrintBackend& backend) {
  if (auto refused = backend.print_with_dialog()) return std::unexpected(ApiError::internal(*refused));
  return {};
}

}  // namespace dv::platform
