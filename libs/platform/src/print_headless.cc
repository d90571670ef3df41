/*
 * Answers for a process without a window: printers can still be listed, while printing and saving
 * are turned down with kNoWindow.
 */
#include "dv/platform/print_headless.h"

#include "dv/platform/print_cups.h"

namespace dv::platform {
namespace {

class HeadlessPrintBackend final : public PrintBackend {
 public:
  std::vector<PrinterInfo> list_printers() override { return cups_printers(); }
  std::optional<std::string> post_print_to(PrintToJob job) override {
    // The post itself counts as accepted, so the refusal travels through the reply.
    job.reply.send(kNoWindow);
    return std::nullopt;
  }
  std::optional<std::string> post_save_pdf(PdfJob job) override {
    job.reply.send(kNoWindow);
    return std::nullopt;
  }
  std::optional<std::string> print_with_dialog() override { return kNoWindow; }
};

}  // namespace

std::unique_ptr<PrintBackend> make_headless_print_backend() { return std::make_unique<HeadlessPrintBackend>(); }

}  // namespace dv::platform
