// Prints the desktop window's page through the program's own printing
// commands, called from the page over the bridge as the front end calls them:
//   - save_pdf writes a one-page PDF of the page (checked with pdfinfo and
//     pdftotext) at the paper size asked for;
//   - a PDF job that the print system fails leaves the file already at the
//     path unchanged and nothing else in the folder;
//   - print_page answers at once and shows the print dialog (closed again);
//   - with --printer, list_printers lists that printer and print_to prints
//     on it (the caller looks for the printed file).
// Exit code 0 when every check passed.
//
//   print_window_check --out DIR [--printer NAME]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/dispatcher.h"
#include "dv/platform/asset_table.h"
#include "dv/platform/desktop_shell.h"
#include "dv/platform/desktop_window.h"
#include "dv/platform/print_window.h"

using namespace dv;
namespace fs = std::filesystem;

namespace {

// Opens the real desktop window and, once its page has loaded, runs a script in it that calls the
// printing commands one after another and returns all answers as one JSON text. That text and the
// files written are then checked, and the window is asked to close. Calls prefixed with "failing:"
// go to a second dispatcher whose PDF jobs cannot succeed. GTK callbacks and checks share one
// global record of the output folder, the shell and the failures, and main turns its failure count
// into the exit code. The constant here is the content of the file that a failed job must leave
// alone.
constexpr char kOldPdf[] = "%PDF-1.4 the report printed yesterday\n";
// Put into the page by the script and looked for in the PDF's text. It is pasted into a quoted
// script string and HTML, so it must need no escaping in either.
constexpr char kMark[] = "Dunmara print check";

// Sends every PDF job into a folder that does not exist, so the print system
// itself fails the job.
class FailingPdfs final : public platform::PrintBackend {
 public:
  // Keeps only a reference, so the wrapped back end must outlive this one.
  explicit FailingPdfs(platform::PrintBackend& inner) : inner_(inner) {}
  std::vector<platform::PrinterInfo> list_printers() override { return inner_.list_printers(); }
  std::optional<std::string> post_print_to(platform::PrintToJob job) override {
    return inner_.post_print_to(std::move(job));
  }
  std::optional<std::string> post_save_pdf(platform::PdfJob job) override {
    // Keeps the file name and swaps the folder for a missing one. The job still goes to the real
    // back end, so the failure comes from the print system and not from this class.
    job.file = fs::path("/nonexistent-dv-print-check") / job.file.filename();
    return inner_.post_save_pdf(std::move(job));
  }
  std::optional<std::string> print_with_dialog() override { return inner_.print_with_dialog(); }

 private:
  platform::PrintBackend& inner_;
};

// What the GTK callbacks share with main. It is global because those callbacks are plain functions
// that capture nothing; shell stays null until the window is ready.
struct Check {
  fs::path out;
  std::string printer;
  platform::DesktopShell* shell = nullptr;
  int failures = 0;
  bool dialog_seen = false;

  // Reports and counts but does not stop, so one run shows every check that failed.
  void fail(const std::string& what) {
    std::fprintf(stderr, "print check: %s\n", what.c_str());
    ++failures;
  }
};

Check check;

// Returns what the command printed and ignores its exit status. If it cannot be started the text
// is empty, and the caller's search for an expected line then fails. Callers add 2>&1 so that a
// tool's error shows up in the report.
std::string run(const std::string& command) {
  std::string text;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
  }
  return text;
}

// A file that cannot be opened reads as empty, so a missing kept.pdf also fails its comparison.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A JSON string is also a valid script string, so paths and printer names can be placed in the
// page's script with this.
std::string json_quoted(const std::string& s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// One call of the page's script, its answer kept under out[key].
std::string page_call(const std::string& key, const std::string& command, const std::string& args) {
  // The key is used as a property name and so must be a plain identifier. The await makes each
  // call finish before the next one starts.
  return "out." + key + " = await call('" + command + "', " + args + ");\n";
}

std::string pdf_args(const fs::path& path, int width_mm, int height_mm) {
  return "{ path: " + json_quoted(path.string()) + ", width_mm: " + std::to_string(width_mm) +
         ", height_mm: " + std::to_string(height_mm) + " }";
}

// The page's side: every call's answer as {"ok":…,"value":…}.
std::string page_script() {
  std::string js = "const bridge = window.__dunmaraBridge;\n";
  js += "const call = (c, a) => bridge.invoke(c, a)\n";
  // A rejected call is turned into a normal value with ok false, so the expected failure does not
  // end the script and the later calls still run.
  js += "  .then(v => ({ ok: true, value: v }), e => ({ ok: false, value: e }));\n";
  js += "document.getElementById('print-root').innerHTML = '<h1>" + std::string(kMark) + "</h1><p>One page.</p>';\n";
  js += "const out = {};\n";
  js += page_call("saved", "save_pdf", pdf_args(check.out / "report.pdf", 210, 297));
  js += page_call("small", "save_pdf", pdf_args(check.out / "LABEL.PDF", 100, 50));
  // The prefix is taken off in main, which sends the call to the dispatcher with the failing back
  // end. Its target already holds the old content.
  js += page_call("failed", "failing:save_pdf", pdf_args(check.out / "kept.pdf", 210, 297));
  js += page_call("dialog", "print_page", "{}");
  if (!check.printer.empty()) {
    js += page_call("printers", "list_printers", "{}");
    js += page_call("printed", "print_to",
                    "{ printer: " + json_quoted(check.printer) + ", width_mm: 100, height_mm: 50 }");
  }
  // Returned as text because an object converted to a string would lose its contents. The return
  // and the awaits work because the script runs as the body of an async function.
  return js + "return JSON.stringify(out);\n";
}

const json::Value* member(const json::Value& v, std::string_view key) { return v.find(key); }

// A missing answer becomes a text that no expected answer equals, so it is reported as a failure.
std::string text_of(const json::Value* v) { return v ? json::to_string(*v) : "(missing)"; }

void check_answers(const std::string& answers_text) {
  auto parsed = json::parse(answers_text);
  if (!parsed) return check.fail("answers are not JSON: " + answers_text);
  const json::Value& answers = *parsed;

  const std::string saved = text_of(member(answers, "saved"));
  // The comparison is exact, so it relies on the script writing ok before value.
  if (saved != R"({"ok":true,"value":true})") check.fail("save_pdf answered " + saved);
  const std::string info = run("pdfinfo '" + (check.out / "report.pdf").string() + "' 2>&1");
  if (info.find("Pages:           1\n") == std::string::npos) check.fail("not one page:\n" + info);
  // A point is 1/72 inch, so 210 mm is 210 / 25.4 x 72 = 595.276 and 297 mm is 841.89. The size
  // rounded to whole points is accepted as well.
  if (info.find("Page size:       595.276 x 841.89 pts (A4)") == std::string::npos &&
      info.find("Page size:       595 x 842 pts (A4)") == std::string::npos) {
    check.fail("not A4:\n" + info);
  }
  const std::string text = run("pdftotext '" + (check.out / "report.pdf").string() + "' - 2>&1");
  if (text.find(kMark) == std::string::npos) check.fail("the PDF does not show the page:\n" + text);

  // The label's name ends in capitals. If the program wrote it under another spelling, the check
  // for stray files below would report it.
  const std::string small = text_of(member(answers, "small"));
  if (small != R"({"ok":true,"value":true})") check.fail("save_pdf of a label answered " + small);
  const std::string label = run("pdfinfo '" + (check.out / "LABEL.PDF").string() + "' 2>&1");
  // 100 mm is 283.465 points and 50 mm is 141.732, or 283 and 142 when rounded.
  if (label.find("Page size:       283.465 x 141.732 pts") == std::string::npos &&
      label.find("Page size:       283 x 142 pts") == std::string::npos) {
    check.fail("not 100 x 50 mm:\n" + label);
  }

  const json::Value* failed = member(answers, "failed");
  // Each step gives null when the one before is missing or of the wrong kind, so an odd answer
  // ends in a report and not a crash.
  const json::Value* failure = failed ? member(*failed, "value") : nullptr;
  const json::Value* message = failure && failure->is_object() ? member(*failure, "message") : nullptr;
  // The order matters: failure is dereferenced only after message is known to be set, which
  // implies that failure is set too.
  if (!message || !message->is_string() || !message->as_string().starts_with("Could not create the PDF: ") ||
      text_of(member(*failure, "code")) != R"("internal")") {
    check.fail("a failed PDF job answered " + text_of(failed));
  }
  if (read_file(check.out / "kept.pdf") != kOldPdf) check.fail("a failed PDF job changed the file at its path");
  // Catches partial or temporary files. It relies on main having started with a folder that held
  // only kept.pdf.
  for (const auto& e : fs::directory_iterator(check.out)) {
    const std::string name = e.path().filename().string();
    if (name != "report.pdf" && name != "LABEL.PDF" && name != "kept.pdf") check.fail("left behind: " + name);
  }

  const std::string dialog = text_of(member(answers, "dialog"));
  if (dialog != R"({"ok":true,"value":null})") check.fail("print_page answered " + dialog);
  if (!check.dialog_seen) check.fail("print_page showed no print dialog");

  if (!check.printer.empty()) {
    const std::string listed = text_of(member(answers, "printers"));
    // The printer must be the default one as well as listed, so --printer has to name the system's
    // default printer.
    const std::string entry = R"({"name":)" + json_quoted(check.printer) + R"(,"is_default":true})";
    if (listed.find(entry) == std::string::npos) check.fail("list_printers answered " + listed);
    const std::string printed = text_of(member(answers, "printed"));
    if (printed != R"({"ok":true,"value":null})") check.fail("print_to answered " + printed);
  }
}

// The print dialog of print_page: seen, then cancelled.
gboolean close_print_dialog(gpointer) {
  // The list belongs to the caller and is freed below; the windows in it do not.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    // The dialog is recognised by its type name, and only while visible, so that dialog_seen means
    // it was really shown.
    if (std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkPrintUnixDialog" &&
        gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      check.dialog_seen = true;
      // Cancelling closes the dialog without printing anything.
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
  // Keeps the timer running, since the dialog can appear at any later moment.
  return G_SOURCE_CONTINUE;
}

void run_checks(WebKitWebView* view) {
  const std::string script = page_script();
  // Returns at once; the answers arrive in the callback on the main loop, which has to keep
  // running for the bridge and the dialog.
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // No value means the script did not run to its end. Refused commands do not lead here,
        // because the script turns them into answers.
        if (value == nullptr) {
          check.fail(std::string("the page's calls did not run: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          std::printf("answers: %s\n", text);
          // The text and the value are both owned here, so they are released after the checks have
          // read them.
          check_answers(text);
          g_free(text);
          g_object_unref(value);
        }
        // Needed on both paths: without it the window would stay open until the time limit.
        check.shell->request_exit();
      },
      nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal comes at several stages of a load and again for later loads; the flag lets the
  // checks run once, at the first finished one.
  static bool started = false;
  if (event != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  run_checks(view);
}

}  // namespace

int main(int argc, char** argv) {
  // Reads flags in pairs. A last flag without a value is ignored, and an unknown flag is skipped
  // together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--out") check.out = argv[i + 1];
    if (flag == "--printer") check.printer = argv[i + 1];
  }
  if (check.out.empty()) {
    std::fputs("usage: print_window_check --out DIR [--printer NAME]\n", stderr);
    return 2;
  }
  fs::create_directories(check.out);
  // Results of an earlier run are removed first, so the same folder can be used again. Anything
  // else in it stops the run, because it would later be counted as left behind by a job.
  for (const char* name : {"report.pdf", "LABEL.PDF", "kept.pdf"}) fs::remove(check.out / name);
  if (!fs::is_empty(check.out)) {
    std::fprintf(stderr, "print check: %s holds files of something else\n", check.out.c_str());
    return 2;
  }
  // The temporary stream is closed at the end of this statement, so the old file is complete
  // before any job runs.
  std::ofstream(check.out / "kept.pdf", std::ios::binary) << kOldPdf;

  // Printing needs no booted state: the commands run with a failed boot.
  const fs::path data = check.out.parent_path() / (check.out.filename().string() + "-data");
  desktop::ManagedState managed{desktop::log_path_for(data), ApiError::internal("not booted in this check")};
  platform::Opener opener{"/bin/true"};
  desktop::TaskPool pool(4);
  // Created empty and filled once the shell exists, because the back end and the command
  // environments need it. The handler below refers to these variables, so it sees the objects put
  // in later.
  std::unique_ptr<platform::PrintBackend> printing;
  std::unique_ptr<platform::PrintBackend> failing;
  std::unique_ptr<desktop::Dispatcher> dispatcher;
  std::unique_ptr<desktop::Dispatcher> failing_dispatcher;

  auto handle = [&](std::string command, std::string args, platform::BridgeReply reply) {
    constexpr std::string_view kFailing = "failing:";
    if (command.starts_with(kFailing)) {
      // Passes on the bare name: "failing:save_pdf" runs save_pdf from the same command table,
      // only with the other back end.
      failing_dispatcher->bridge_handler()(command.substr(kFailing.size()), std::move(args), std::move(reply));
    } else {
      dispatcher->bridge_handler()(std::move(command), std::move(args), std::move(reply));
    }
  };
  const int code = platform::run_desktop_shell(
      platform::DesktopShellOptions{.assets = platform::asset_table()}, handle,
      [&](platform::DesktopShell& shell) {
        // Set before the signal and timers below are connected, since their callbacks use it.
        check.shell = &shell;
        printing = platform::make_window_print_backend(shell);
        failing = std::make_unique<FailingPdfs>(*printing);
        dispatcher = std::make_unique<desktop::Dispatcher>(
            desktop::command_table(), desktop::CommandEnv{managed, shell, opener, printing.get()}, pool);
        failing_dispatcher = std::make_unique<desktop::Dispatcher>(
            desktop::command_table(), desktop::CommandEnv{managed, shell, opener, failing.get()}, pool);
        // The checks start from the page's load signal, by which time both dispatchers have been
        // created.
        g_signal_connect(platform::desktop_web_view(shell), "load-changed", G_CALLBACK(on_load_changed), nullptr);
        g_timeout_add(100, close_print_dialog, nullptr);
        // Ends the run with a failure if an answer never comes, for example from a job that hangs.
        g_timeout_add_seconds(
            150,
            [](gpointer) -> gboolean {
              check.fail("timed out");
              check.shell->request_exit();
              return G_SOURCE_REMOVE;
            },
            nullptr);
      },
      [] {});
  // Removed before the exit code is looked at, so the folder goes away on a failed start too.
  fs::remove_all(data);
  if (code != 0) return code;
  if (check.failures == 0) std::puts("print check: ok");
  // Command tasks may still be running; the process ends around them.
  std::fflush(stdout);
  // Leaves without running destructors, so objects that a running task may still use are not torn
  // down under it. Output buffers are not flushed by this call, which is why stdout is flushed
  // first.
  std::_Exit(check.failures == 0 ? 0 : 1);
}
