#pragma once
// What the printing commands need of the platform's print system: the list
// of printers, and jobs that print the calling window's page, run on the
// main thread. The commands own the timing (how long they wait, how they
// watch a PDF being written); a back end only starts the work and answers.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dv/core/record/table.h"

namespace dv::platform {

// A paper size in points (1/72 inch), as the print system takes it.
struct PaperPoints {
  double width = 0;
  double height = 0;
  bool operator==(const PaperPoints&) const = default;
};

// Millimetres to points: mm × 72.0 ÷ 25.4, multiplied first, nothing rounded.
PaperPoints paper_points(double width_mm, double height_mm);

// One printer as list_printers answers it.
struct PrinterInfo {
  std::string name;         // as the print system lists it
  bool is_default = false;  // the name equals the default printer's, byte for byte
  bool operator==(const PrinterInfo&) const = default;
};

constexpr auto declare_record(record::Of<PrinterInfo>) {
  using namespace record::fields;
  return record::table<PrinterInfo>("PrinterInfo", text("name", &PrinterInfo::name),
                                    boolean("is_default", &PrinterInfo::is_default));
}

// A job's one answer: nothing for success, else the reason it failed.
using JobAnswer = std::optional<std::string>;

namespace detail {
struct JobChannel;
}

// The sending end of a job's one-shot reply channel, owned by the job.
// Dropping it unanswered tells the waiting command that the job was lost.
class JobReply {
 public:
  JobReply() = default;
  explicit JobReply(std::shared_ptr<detail::JobChannel> channel) : channel_(std::move(channel)) {}
  JobReply(JobReply&&) noexcept = default;
  JobReply& operator=(JobReply&& other) noexcept;
  JobReply(const JobReply&) = delete;
  JobReply& operator=(const JobReply&) = delete;
  ~JobReply();

  // The first answer counts; later ones, and answers after the command has
  // stopped waiting, are dropped.
  void send(JobAnswer answer);
  // The command has stopped waiting (its deadline passed).
  bool abandoned() const;

 private:
  std::shared_ptr<detail::JobChannel> channel_;
};

// How the writing of a PDF job ended, reported by the back end when the print
// system says so. The command keeps the file out of place until then. When
// the command gives up first, the file is removed whichever side comes last,
// so nothing half-written stays behind.
class PdfProgress {
 public:
  explicit PdfProgress(std::filesystem::path file) : file_(std::move(file)) {}
  PdfProgress(const PdfProgress&) = delete;
  PdfProgress& operator=(const PdfProgress&) = delete;

  // Back end: the print system has finished writing (nothing) or failed.
  void finished(JobAnswer outcome);
  // Command: the outcome so far; empty while the print system is still at work.
  std::optional<JobAnswer> outcome() const;
  // Command: stop caring about the job and remove what it wrote.
  void abandon();

  const std::filesystem::path& file() const { return file_; }

 private:
  const std::filesystem::path file_;
  mutable std::mutex mu_;
  std::optional<JobAnswer> outcome_;
  bool abandoned_ = false;
};

// Print the page on a named printer, no dialog, zero margins.
struct PrintToJob {
  std::string printer;
  std::optional<PaperPoints> paper;  // absent: the printer's default paper
  JobReply reply;
};

// Write the page into a PDF file, no dialog, zero margins, no printer.
struct PdfJob {
  std::filesystem::path file;  // where the print system writes
  PaperPoints paper;
  JobReply reply;  // answered once the writing has started, or with why not
  std::shared_ptr<PdfProgress> progress;
};

class PrintBackend {
 public:
  virtual ~PrintBackend() = default;

  // The printers of this computer in the print system's order; empty when it
  // lists none or cannot be reached. Any thread.
  virtual std::vector<PrinterInfo> list_printers() = 0;
  // Queue a job for the main thread; the reason when it cannot be queued (the
  // job is then dropped). Any thread.
  virtual std::optional<std::string> post_print_to(PrintToJob job) = 0;
  virtual std::optional<std::string> post_save_pdf(PdfJob job) = 0;
  // Shows the system print dialog for the page and returns at once; the
  // reason when it cannot. Called on the thread that delivers requests.
  virtual std::optional<std::string> print_with_dialog() = 0;
};

// The answer of a page job where no window shows the page (the headless
// shell): the browser prints the page itself.
inline constexpr char kNoWindow[] = "no window";

}  // namespace dv::platform
