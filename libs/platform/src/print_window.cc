#include "dv/platform/print_window.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

#include "c_ownership.h"
#include "dv/platform/desktop_window.h"
#include "dv/platform/print_cups.h"

namespace dv::platform {
namespace {

// GTK's own printer that writes the job into a file. GTK names it in the
// user's language, so the name is looked up the way GTK makes it.
const char* file_printer_name() { return g_dgettext("gtk30", "Print to File"); }

GtkPageSetup* page_setup(const std::optional<PaperPoints>& paper, GtkPrintSettings* settings) {
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  if (paper) {
    GtkPaperSize* size =
        gtk_paper_size_new_custom("dunmara-page", "Page", paper->width, paper->height, GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, size);
    gtk_print_settings_set_paper_size(settings, size);
    gtk_paper_size_free(size);
  }
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);
  return setup;
}

// Drops our reference once the signal that called us has returned.
void unref_later(gpointer object) {
  g_idle_add(
      [](gpointer o) -> gboolean {
        g_object_unref(o);
        return G_SOURCE_REMOVE;
      },
      object);
}

// Follows one print operation to its end: "failed" (with the reason) comes
// before "finished". The watch lives as long as the operation's handlers.
struct OperationWatch {
  std::function<void(JobAnswer)> on_end;
  JobAnswer error;

  static void on_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* watch = static_cast<OperationWatch*>(data);
    if (!watch->error) watch->error = error && error->message ? error->message : "printing failed";
  }
  static void on_finished(WebKitPrintOperation* operation, gpointer data) {
    auto* watch = static_cast<OperationWatch*>(data);
    if (watch->on_end) std::exchange(watch->on_end, nullptr)(watch->error);
    unref_later(operation);
  }
};

// Starts printing the view with the settings; on_end runs on the main thread
// when the print system is done (possibly before this returns).
void start_operation(WebKitWebView* view, GtkPrintSettings* settings, GtkPageSetup* setup,
                     std::function<void(JobAnswer)> on_end) {
  WebKitPrintOperation* operation = webkit_print_operation_new(view);  // ours until "finished"
  webkit_print_operation_set_print_settings(operation, settings);
  webkit_print_operation_set_page_setup(operation, setup);
  auto* watch = hand_to_c<OperationWatch>(std::move(on_end), std::nullopt);  // freed with the handlers
  g_signal_connect(operation, "failed", G_CALLBACK(&OperationWatch::on_failed), watch);
  g_signal_connect_data(
      operation, "finished", G_CALLBACK(&OperationWatch::on_finished), watch,
      [](gpointer data, GClosure*) { free_from_c<OperationWatch>(data); }, GConnectFlags(0));
  webkit_print_operation_print(operation);
}

class WindowPrintBackend final : public PrintBackend {
 public:
  explicit WindowPrintBackend(DesktopShell& shell) : shell_(shell) {}

  std::vector<PrinterInfo> list_printers() override { return cups_printers(); }

  std::optional<std::string> post_print_to(PrintToJob job) override {
    auto owned = std::make_shared<PrintToJob>(std::move(job));
    shell_.run_on_main([this, owned] { print_to_on_main(std::move(*owned)); });
    return std::nullopt;
  }

  std::optional<std::string> post_save_pdf(PdfJob job) override {
    auto owned = std::make_shared<PdfJob>(std::move(job));
    shell_.run_on_main([this, owned] { save_pdf_on_main(std::move(*owned)); });
    return std::nullopt;
  }

  // The window's commands arrive on the main thread, so the window can be
  // looked at here; the dialog itself runs after the answer has gone out.
  std::optional<std::string> print_with_dialog() override {
    if (desktop_web_view(shell_) == nullptr) return kNoWindow;
    shell_.run_on_main([this] {
      WebKitWebView* view = desktop_web_view(shell_);
      if (view == nullptr) return;
      WebKitPrintOperation* operation = webkit_print_operation_new(view);
      g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) { unref_later(op); }),
                       nullptr);
      if (webkit_print_operation_run_dialog(operation, desktop_window(shell_)) ==
          WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
        g_object_unref(operation);
      }
    });
    return std::nullopt;
  }

 private:
  void print_to_on_main(PrintToJob job) {
    WebKitWebView* view = desktop_web_view(shell_);
    if (view == nullptr || desktop_window(shell_) == nullptr) return job.reply.send(kNoWindow);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, job.printer.c_str());
    GtkPageSetup* setup = page_setup(job.paper, settings);
    // The answer waits for the print system: a refusal reaches the user.
    auto reply = std::make_shared<JobReply>(std::move(job.reply));
    start_operation(view, settings, setup, [reply](JobAnswer outcome) { reply->send(std::move(outcome)); });
    g_object_unref(setup);
    g_object_unref(settings);
  }

  void save_pdf_on_main(PdfJob job) {
    // Nobody would move a file written now into place.
    if (job.reply.abandoned()) return;
    WebKitWebView* view = desktop_web_view(shell_);
    if (view == nullptr || desktop_window(shell_) == nullptr) return job.reply.send(kNoWindow);
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(job.file.c_str(), nullptr, &error);
    if (uri == nullptr) {
      job.reply.send(error ? error->message : "the path cannot be written as a file address");
      if (error) g_error_free(error);
      return;
    }
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, file_printer_name());
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPageSetup* setup = page_setup(job.paper, settings);
    std::shared_ptr<PdfProgress> progress = job.progress;
    start_operation(view, settings, setup, [progress](JobAnswer outcome) { progress->finished(std::move(outcome)); });
    g_object_unref(setup);
    g_object_unref(settings);
    // Started; the command watches the file from here. A failure the print
    // system reported straight away is answered instead.
    const auto early = progress->outcome();
    job.reply.send(early && *early ? *early : JobAnswer{});
  }

  DesktopShell& shell_;
};

}  // namespace

std::unique_ptr<PrintBackend> make_window_print_backend(DesktopShell& shell) {
  return std::make_unique<WindowPrintBackend>(shell);
}

}  // namespace dv::platform
