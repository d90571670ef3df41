// A released report saved as PDF from the desktop window, through the real
// page: the program boots on a fresh data folder ($XDG_DATA_HOME), the page
// first sets the lab up and enters a Lipid Profile over the bridge, then is
// loaded again and driven as a user drives it — sign in, find the order on
// the board, open its report, Save PDF…, the file dialog answered with the
// path. The caller (report_pdf_check.sh) reads the PDF with pdftotext and
// the QR code with pdftoppm and zbarimg.
//
//   report_pdf_check --out FILE.pdf
// Prints "order <number>" and exits with 0 once the file is written.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dv/core/json/writer.h"
#include "dv/desktop/app_info.h"
#include "dv/desktop/boot.h"
#include "dv/desktop/command_table.h"
#include "dv/desktop/dispatcher.h"
#include "dv/desktop/task_pool.h"
#include "dv/platform/asset_table.h"
#include "dv/platform/data_dir.h"
#include "dv/platform/desktop_shell.h"
#include "dv/platform/desktop_window.h"
#include "dv/platform/keychain_open.h"
#include "dv/platform/print_window.h"
#include "dv/storage/secret_store.h"

using namespace dv;
namespace fs = std::filesystem;

namespace {

// Runs the desktop shell in this process and steers it from GTK callbacks. The first finished page
// load runs the setup script and reloads the page; the second runs the user script, while a
// repeating timer answers the file dialog. Each outcome ends in finish, which asks the shell to
// exit, and main then turns the recorded state into the exit code. The callbacks capture nothing,
// so what they share lives in the globals check and order_no.
struct Check {
  fs::path out;
  // Null until the shell hands itself over in main. finish dereferences it, so it must be set
  // before a callback can end the run.
  platform::DesktopShell* shell = nullptr;
  // Counts finished page loads: 1 runs the setup script, 2 the user script, and later loads are
  // ignored.
  int phase = 0;
  bool failed = false;
  bool saved = false;
};

Check check;

std::string quoted(const std::string& s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// The lab, a patient of 40 years and a Lipid Profile submitted with
// verification off, so its report is released at once.
std::string setup_script() {
  // The text is the body of an async function, which is why it may use await and return at its top
  // level. Result ids are gathered by name because save_results wants ids. A status other than
  // completed throws, which reaches run_script as a failed script instead of an order number.
  return R"js(
const call = (c, a) => window.__dunmaraBridge.invoke(c, a);
await call('setup', { input: { lab_name: 'Sunrise Diagnostics', display_name: 'Dr Rao', username: 'rao',
  password: 'owner pass 1', backup_password: 'backup pass 1' } });
const { token } = await call('login', { username: 'rao', password: 'owner pass 1' });
await call('seed_catalog', { token });
const settings = await call('get_settings', { token });
await call('save_settings', { token, settings: { ...settings, signatory_name: 'Dr Meera Iyer',
  signatory_qualification: 'MD Pathology', report_show_qr: true } });
const patient = await call('save_patient', { token, id: null, input: { name: 'Ravi Kumar', sex: 'male',
  age: { years: 40, months: 0, days: 0 }, phone: '', address: '' } });
const patientId = typeof patient === 'string' ? patient : patient.id;
const lipid = (await call('list_tests', { token })).find((t) => t.code === 'LIPID');
let d = await call('create_order', { token, input: { patient_id: patientId, department: '', notes: '',
  items: [{ kind: 'test', id: lipid.id }], discount: 0 } });
const ids = {};
for (const t of d.tests) for (const r of t.results) ids[r.name] = r.id;
const values = { 'Total Cholesterol': '200', 'Triglycerides': '150', 'HDL Cholesterol': '50' };
d = await call('save_results', { token, input: { order_id: d.order.id, version: d.order.version,
  entries: Object.entries(values).map(([name, value]) => ({ result_id: ids[name], value })),
  tests: [], technician_note: '', submit: true } });
if (d.order.status !== 'completed') throw new Error('not completed: ' + d.order.status);
return d.order.order_no;
)js";
}

// The page driven through its DOM as a user would.
std::string user_script(const std::string& order_no) {
  // The order number goes in as a JSON string, which is also a valid JavaScript literal. until
  // polls 900 times at 100 ms, about 90 seconds, and its error quotes the page text to show where
  // the run stuck. type calls the value setter of the prototype and then fires a bubbling input
  // event, so the page's own handlers see the change. The last wait accepts an alert as well as
  // the saved status, so a failed save ends at once instead of timing out.
  return "const orderNo = " + quoted(order_no) + ";\n" + R"js(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(find, what) {
  for (let i = 0; i < 900; i++) {
    const found = find();
    if (found) return found;
    await sleep(100);
  }
  throw new Error('timed out waiting for ' + what + ' on: ' + document.body.innerText.slice(0, 800));
}
const byLabel = (text) => [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text)?.control;
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text && !b.disabled);
const type = (box, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(box), 'value').set.call(box, value);
  box.dispatchEvent(new Event('input', { bubbles: true }));
};
type(await until(() => byLabel('Username'), 'sign-in'), 'rao');
type(byLabel('Password'), 'owner pass 1');
byLabel('Password').form.requestSubmit();
(await until(() => button('Lab board'), 'the menu')).click();
const scan = await until(() => byLabel('Scan or type an order or tube number'), 'the board');
type(scan, orderNo);
scan.form.requestSubmit();
(await until(() => button('Report'), 'the order page')).click();
(await until(() => button('Save PDF…'), 'the report screen')).click();
await until(() => [...document.querySelectorAll('[role=status]')].find((s) => s.textContent.startsWith('Saved ')) ||
  document.querySelector('.report-screen [role=alert]'), 'the PDF');
const problem = document.querySelector('.report-screen [role=alert]');
if (problem) throw new Error(problem.textContent);
return 'saved';
)js";
}

// Success and failure both end the shell; only a failure prints its reason. The failed flag is
// never cleared, so a later success cannot hide an earlier failure.
void finish(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "report pdf check: %s\n", what.c_str());
    check.failed = true;
  }
  check.shell->request_exit();
}

// Returns before the script has run; done is called later with the script's result as text. The
// callback pointer travels as the user data, so done must be a plain function or a lambda without
// captures. A script that throws never reaches done and goes to finish instead.
void run_script(WebKitWebView* view, const std::string& script, void (*done)(WebKitWebView*, const std::string&)) {
  // The length -1 marks the script as null-terminated. The null world name selects the page's own
  // script world, where the bridge object the setup script calls lives.
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          finish(false, std::string("the page's script failed: ") + (error ? error->message : "?"));
          // The message has already been copied into the string passed to finish, so the error can
          // be freed here.
          if (error) g_error_free(error);
          return;
        }
        // The text and the value both belong to this callback, and both are released once done has
        // returned.
        char* text = jsc_value_to_string(value);
        reinterpret_cast<void (*)(WebKitWebView*, const std::string&)>(data)(WEBKIT_WEB_VIEW(source), text);
        g_free(text);
        g_object_unref(value);
      },
      reinterpret_cast<gpointer>(done));
}

// Carries the number from the first load to the second; the reload in between discards whatever
// the page itself held.
std::string order_no;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal fires at several stages of one load. Counting only the finished stage keeps phase
  // equal to the number of loads.
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (++check.phase == 1) {
    run_script(view, setup_script(), [](WebKitWebView* v, const std::string& number) {
      order_no = number;
      std::printf("order %s\n", number.c_str());
      // Flushed at once, so a caller reading through a pipe has the number while the run is still
      // going on.
      std::fflush(stdout);
      // Loaded again, the page boots into sign-in.
      webkit_web_view_reload(v);
    });
  } else if (check.phase == 2) {
    run_script(view, user_script(order_no), [](WebKitWebView*, const std::string& answer) {
      check.saved = answer == "saved";
      finish(check.saved, "the page answered " + answer);
    });
  }
}

// The file dialog of Save PDF…: named and accepted.
gboolean answer_file_dialog(gpointer) {
  // Runs on a timer, because the dialog opens at a moment this code cannot predict. Only a visible
  // window that is both a file chooser and a dialog is answered.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER(w->data) && GTK_IS_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(w->data);
      gtk_file_chooser_set_current_folder(chooser, check.out.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, check.out.filename().c_str());
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
    }
  }
  // Only the list is freed; the windows in it still belong to GTK.
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--out") {
    std::fputs("usage: report_pdf_check --out FILE.pdf\n", stderr);
    return 2;
  }
  // Made absolute because the dialog needs a folder: the parent path of a bare out.pdf would be
  // empty.
  check.out = fs::absolute(argv[2]);
  // A file left by an earlier run would pass the existence check at the end, so it is removed
  // first.
  fs::remove(check.out);

  const fs::path data_dir = platform::data_dir_for(kAppIdentifier);
  platform::Opener opener;
  const auto config = platform::user_config_home();
  desktop::BootDeps deps{.open_secrets = [] { return storage::open_secret_store(); },
                         .opener = opener,
                         .key_store_dir = config ? *config / kAppIdentifier : fs::path()};
  // Declared before the pool and the dispatcher, so on a normal return this handle is destroyed
  // after both of them.
  std::shared_ptr<const desktop::ManagedState> managed;
  desktop::TaskPool pool(4);
  std::unique_ptr<platform::PrintBackend> printing;
  std::unique_ptr<desktop::Dispatcher> dispatcher;
  platform::BridgeHandler handler;
  // The shell wants a bridge handler before the dispatcher exists, and the dispatcher needs the
  // shell. forward breaks the circle by holding a reference to handler, which is filled in below.
  auto forward = [&handler](std::string command, std::string args, platform::BridgeReply reply) {
    handler(std::move(command), std::move(args), std::move(reply));
  };
  const int code = platform::run_desktop_shell(
      platform::DesktopShellOptions{.assets = platform::asset_table()}, forward,
      [&](platform::DesktopShell& shell) {
        // Set first, since every path that ends the check goes through it. The managed state must
        // likewise exist before the dispatcher, which is built from a reference to it.
        check.shell = &shell;
        managed = desktop::setup_hook(data_dir, deps);
        printing = platform::make_window_print_backend(shell);
        dispatcher = std::make_unique<desktop::Dispatcher>(
            desktop::command_table(), desktop::CommandEnv{*managed, shell, opener, printing.get()}, pool);
        handler = dispatcher->bridge_handler();
        g_signal_connect(platform::desktop_web_view(shell), "load-changed", G_CALLBACK(on_load_changed), nullptr);
        g_timeout_add(200, answer_file_dialog, nullptr);
        // A limit on the whole run. The six waits of the user script could take 90 seconds each,
        // 540 in all, so their own limits do not bound it tightly enough.
        g_timeout_add_seconds(
            240,
            [](gpointer) -> gboolean {
              finish(false, "timed out");
              return G_SOURCE_REMOVE;
            },
            nullptr);
      },
      [] {});
  // _Exit below does not flush the standard streams, so buffered output would be lost without
  // this.
  std::fflush(stdout);
  // The shell's own failure code goes through unchanged. Otherwise success needs both no recorded
  // failure and the file on disk, so a page that reports a save without a file still gives 1.
  if (code != 0) return code;
  // Command tasks may still be running; the process ends around them.
  std::_Exit(check.failed || !fs::exists(check.out) ? 1 : 0);
}
