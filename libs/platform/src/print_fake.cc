/*
 * Stands in for a print system: it records the calls and answers them as its public fields script
 * it. A posted job is logged first, then refused at once if post_failure is set, and otherwise
 * handed to settle. One mutex guards the log and is held while a job is settled.
 */
#include "dv/platform/print_fake.h"

#include <fstream>

namespace dv::platform {

std::vector<PrinterInfo> FakePrintBackend::list_printers() {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::ListPrinters, {}, {}, {}});
  return printers;
}

namespace {

// What a posted job of either kind does under the scripted behaviour;
// `succeed` does the kind's own work before the job answers success.
template <class Job, class Succeed>
void settle(FakePrintBackend::Behaviour behaviour, Job& job, const std::string& failure_text,
            std::vector<Job>& kept, Succeed&& succeed) {
  using Behaviour = FakePrintBackend::Behaviour;
  switch (behaviour) {
    case Behaviour::Succeed:
      succeed();
      job.reply.send(std::nullopt);
      break;
    case Behaviour::Fail:
      job.reply.send(failure_text);
      break;
    // The job goes unanswered here and dies with the caller's parameter.
    case Behaviour::Drop:
      break;
    case Behaviour::Keep:
      kept.push_back(std::move(job));
      break;
  }
}

}  // namespace

std::optional<std::string> FakePrintBackend::post_print_to(PrintToJob job) {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::PrintTo, job.printer, job.paper, {}});
  // The refusal is the return value; the job's reply gets no message.
  if (post_failure) return post_failure;
  settle(behaviour, job, failure_text, kept_print_jobs, [] {});
  return std::nullopt;
}

std::optional<std::string> FakePrintBackend::post_save_pdf(PdfJob job) {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::SavePdf, {}, job.paper, job.file});
  if (post_failure) return post_failure;
  settle(behaviour, job, failure_text, kept_pdf_jobs, [&] {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before progress reports the end. The reply follows last, from settle.
    std::ofstream(job.file, std::ios::binary) << pdf_bytes;
    job.progress->finished(std::nullopt);
  });
  return std::nullopt;
}

std::optional<std::string> FakePrintBackend::print_with_dialog() {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::PrintDialog, {}, {}, {}});
  return dialog_failure;
}

std::vector<FakePrintBackend::Call> FakePrintBackend::calls() const {
  // The copy is made under the lock, so a test can look while other threads post.
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace dv::platform
