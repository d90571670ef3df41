#pragma once
// A print back end for tests: it records every call and does what the test
// scripts. Jobs run at once on the posting thread unless the test keeps them
// to answer later.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dv/platform/print_backend.h"

namespace dv::platform {

class FakePrintBackend final : public PrintBackend {
 public:
  // One call as the fake saw it.
  struct Call {
    enum class Kind { ListPrinters, PrintTo, SavePdf, PrintDialog } kind;
    std::string printer;               // PrintTo
    std::optional<PaperPoints> paper;  // PrintTo (when given), SavePdf
    std::filesystem::path file;        // SavePdf: where the job was told to write
    bool operator==(const Call&) const = default;
  };

  // What a posted job does.
  enum class Behaviour {
    Succeed,  // print_to: answers success; save_pdf: writes pdf_bytes, reports finished, answers success
    Fail,     // answers failure_text
    Drop,     // ends without answering
    Keep,     // kept unanswered in kept_print_jobs / kept_pdf_jobs
  };

  std::vector<PrinterInfo> list_printers() override;
  std::optional<std::string> post_print_to(PrintToJob job) override;
  std::optional<std::string> post_save_pdf(PdfJob job) override;
  std::optional<std::string> print_with_dialog() override;

  std::vector<Call> calls() const;

  // Scripted by the test before the calls it affects.
  std::vector<PrinterInfo> printers;
  std::optional<std::string> post_failure;    // post_* refuses with this text
  std::optional<std::string> dialog_failure;  // print_with_dialog refuses with this text
  Behaviour behaviour = Behaviour::Succeed;
  std::string failure_text = "the job failed";
  std::string pdf_bytes = "%PDF-1.4\n% fake page\n%%EOF\n";

  // Jobs kept by Behaviour::Keep, for the test to answer or drop.
  std::vector<PrintToJob> kept_print_jobs;
  std::vector<PdfJob> kept_pdf_jobs;

 private:
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

}  // namespace dv::platform
