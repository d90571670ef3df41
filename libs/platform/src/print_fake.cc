#include "dv/platform/print_fake.h"

#include <fstream>

namespace dv::platform {

std::vector<PrinterInfo> FakePrintBackend::list_printers() {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::ListPrinters, {}, {}, {}});
  return printers;
}

std::optional<std::string> FakePrintBackend::post_print_to(PrintToJob job) {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::PrintTo, job.printer, job.paper, {}});
  if (post_failure) return post_failure;
  switch (behaviour) {
    case Behaviour::Succeed:
      job.reply.send(std::nullopt);
      break;
    case Behaviour::Fail:
      job.reply.send(failure_text);
      break;
    case Behaviour::Drop:
      break;
    case Behaviour::Keep:
      kept_print_jobs.push_back(std::move(job));
      break;
  }
  return std::nullopt;
}

std::optional<std::string> FakePrintBackend::post_save_pdf(PdfJob job) {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::SavePdf, {}, job.paper, job.file});
  if (post_failure) return post_failure;
  switch (behaviour) {
    case Behaviour::Succeed:
      std::ofstream(job.file, std::ios::binary) << pdf_bytes;
      job.progress->finished(std::nullopt);
      job.reply.send(std::nullopt);
      break;
    case Behaviour::Fail:
      job.reply.send(failure_text);
      break;
    case Behaviour::Drop:
      break;
    case Behaviour::Keep:
      kept_pdf_jobs.push_back(std::move(job));
      break;
  }
  return std::nullopt;
}

std::optional<std::string> FakePrintBackend::print_with_dialog() {
  std::lock_guard lock(mu_);
  calls_.push_back({Call::Kind::PrintDialog, {}, {}, {}});
  return dialog_failure;
}

std::vector<FakePrintBackend::Call> FakePrintBackend::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace dv::platform
