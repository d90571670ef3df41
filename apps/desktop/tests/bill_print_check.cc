// Prints a bill from the desktop window as the order page prints it: an
// installation with one booked order (31707 paise to pay), its page signed
// in by the page's own sign-in form, the order opened from the board's scan
// box, "Print bill" pressed (its print dialog closed again), then the bill
// laid out in #print-root sent with print_to to the printer named, on the
// bill's A5 paper. Writes the invoice number into DIR/invoice_no for the
// caller, which looks for it in the printed file.
//
//   bill_print_check --out DIR --printer NAME
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_state.h"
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

// Runs in two halves over one booted app. First a dispatcher without a window books the order and
// yields its numbers; then the desktop shell runs with a second dispatcher, and a script in its
// page does the printing. The order must be booked before the window opens, because its number is
// written into the script. Both halves report into one global record, whose failure count decides
// the exit code. Secrets are held in memory, so the run needs no system key store.
class MemorySecrets final : public storage::SecretStore {
 public:
  // The first request for a name stores a fixed 32-byte value, and later requests get the same
  // one. An empty entry counts as not yet made.
  Result<SecureBytes, CryptoError> get_or_create_secret(std::string_view name) override {
    auto& v = values_[std::string(name)];
    if (v.empty()) v = SecureBytes(32, 7);
    return v;
  }
  // Looks the name up without the index operator, which would add an empty entry for a name never
  // set.
  Result<std::optional<SecureBytes>, CryptoError> get_secret(std::string_view name) override {
    auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  // The span belongs to the caller, so the bytes are copied; a value already under the name is
  // replaced.
  Result<void, CryptoError> set_secret(std::string_view name, std::span<const std::uint8_t> value) override {
    values_[std::string(name)] = secure_copy(value);
    return {};
  }
  std::string key_store_line() const override { return "key store: in-memory"; }

 private:
  std::map<std::string, SecureBytes> values_;
};

// Stands in for the shell while the order is booked, when there is no window to restart or close,
// so both requests do nothing.
struct NoShell final : platform::Shell {
  void request_restart() override {}
  void request_exit(int) override {}
};

// Filled in stages: the folder and printer from the command line, the order number by the booking,
// the shell once it is up.
struct Check {
  fs::path out;
  std::string printer;
  std::string order_no;
  platform::DesktopShell* shell = nullptr;
  int failures = 0;

  // Counts and returns, so the caller decides whether to go on; main turns a count above zero into
  // a failing exit.
  void fail(const std::string& what) {
    std::fprintf(stderr, "bill print check: %s\n", what.c_str());
    ++failures;
  }
};

// Global because the toolkit's callbacks are plain functions and lambdas without captures, which
// have no other way to reach it.
Check check;

// The result is also a valid JavaScript string literal, which is how run_checks uses it.
std::string json_text(std::string_view s) {
  json::Writer w;
  w.string(s);
  return w.take();
}

// The installation's order, booked through the commands as the screens book it.
class Booking {
 public:
  explicit Booking(const std::shared_ptr<desktop::ManagedState>& managed)
      : dispatcher_(desktop::command_table(), desktop::CommandEnv{*managed, shell_, opener_}, pool_) {}

  // Turns the dispatcher's callback into a plain return by waiting on a future. The reply refers
  // to the local promise, which stays alive because get() blocks until the reply has come. A
  // refusal is counted as a failure and answered with a null value, so callers test the type
  // before they use it.
  json::Value call(const std::string& name, const std::string& body) {
    std::promise<std::pair<bool, std::string>> answer;
    auto done = answer.get_future();
    platform::BridgeReply reply = [&](bool ok, std::string v) { answer.set_value({ok, std::move(v)}); };
    dispatcher_.dispatch_command(name, body, reply);
    auto [ok, text] = done.get();
    if (!ok) {
      check.fail(name + " answered " + text);
      return json::Value(nullptr);
    }
    return json::parse(text).value();
  }

  // Saves a test with a single numeric parameter of the same name. The price is in paise and the
  // rate in basis points, so 10000 and 1800 mean 100.00 at 18%. Answers the new id, or an empty
  // string if the save was refused.
  std::string test(const std::string& t, const std::string& code, const std::string& name, int price, int gst) {
    auto id = call("save_test", t + R"(,"input":{"test":{"code":")" + code + R"(","name":")" + name +
                                    R"(","category":"Biochemistry","sample_type":"Serum","method":"","price":)" +
                                    std::to_string(price) + R"(,"gst_rate_bp":)" + std::to_string(gst) +
                                    R"(,"tat_minutes":60,"sort_order":0,"active":true},"parameters":[{"name":")" +
                                    name + R"(","unit":"mg/dL","result_kind":{"kind":"numeric","decimals":1},)"
                                    R"("normal_text":"","remarks":"","ranges":[]}]}})");
    return id.is_string() ? id.as_string() : "";
  }

  // Books the order and answers its invoice number.
  std::string book() {
    // The reply is not looked at here: a refusal is already counted by call, and main stops on any
    // count.
    call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao","username":"rao",)"
                  R"("password":"owner pass 1","backup_password":"backup pass 1"}})");
    const json::Value session = call("login", R"({"username":"rao","password":"owner pass 1"})");
    if (!session.is_object()) return "";
    const std::string t = R"({"token":)" + json_text(session.find("token")->as_string());
    const std::string glucose = test(t, "GLU", "Blood sugar", 10000, 1800);
    const std::string chol = test(t, "CHOL", "Cholesterol", 8000, 500);
    const std::string trig = test(t, "TRIG", "Triglycerides", 7000, 500);
    const json::Value lipid = call("save_package", t + R"(,"id":null,"input":{"code":"LIPID","name":"Lipid profile",)"
                                                       R"("price":20000,"gst_rate_bp":500,"active":true,"test_ids":[")" +
                                                       chol + R"(",")" + trig + R"("]}})");
    const json::Value patient = call("save_patient", t + R"(,"id":null,"input":{"name":"Asha Verma","sex":"female",)"
                                                         R"("age":{"years":30,"months":0,"days":0},)"
                                                         R"("phone":"9876543210","address":""}})");
    if (!lipid.is_string() || patient.is_null()) return "";
    // The saved patient may come back as a bare id or as an object holding one; both are taken.
    const std::string patient_id = patient.is_string() ? patient.as_string() : patient.find("id")->as_string();
    // 20000 of the 31707 is paid at booking, so the bill printed shows 11707 still due.
    const json::Value d = call("create_order", t + R"(,"input":{"patient_id":")" + patient_id +
                                                   R"(","department":"","notes":"","items":[{"kind":"test","id":")" +
                                                   glucose + R"("},{"kind":"package","id":")" + lipid.as_string() +
                                                   R"("}],"discount":1000,"discount_reason":"staff",)"
                                                   R"("payment":{"amount":20000,"mode":"cash","reference":""}}})");
    if (!d.is_object()) return "";
    // The order number goes to the page script through the global record, while the invoice number
    // is returned for main to write out.
    check.order_no = d.find("order")->find("order_no")->as_string();
    return d.find("invoice")->find("invoice_no")->as_string();
  }

 private:
  NoShell shell_;
  platform::Opener opener_{"/bin/true"};
  desktop::TaskPool pool_{2};
  // Declared last, so the shell, opener and pool it is built on exist before it and outlive it.
  desktop::Dispatcher dispatcher_;
};

// The page's side: the sign-in form, the board's scan box, the order page's
// "Print bill", then print_to of what #print-root holds.
std::string page_script() {
  // The text is the body of an async function, so it may await and return at its top level. Each
  // wait looks every 50 ms, 400 times, about 20 seconds, and then throws. Typing calls the value
  // setter of the input prototype and fires a bubbling input event, so the page's listeners take
  // it as real input. A refused print_to is turned into ok false rather than thrown, which keeps
  // the bill's text in the answer. ORDER_NO and PRINTER are placeholders filled in by run_checks,
  // and 148 by 210 mm is A5.
  return R"JS(
const wait = async (find, what) => {
  for (let i = 0; i < 400; i++) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('never appeared: ' + what);
};
const byLabel = (text) => {
  const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
  return label ? document.getElementById(label.htmlFor) : null;
};
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
const type = (box, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, value);
  box.dispatchEvent(new Event('input', { bubbles: true }));
};
try {
  type(await wait(() => byLabel('Username'), 'Username'), 'rao');
  type(byLabel('Password'), 'owner pass 1');
  button('Sign in').click();
  (await wait(() => button('Lab board'), 'the menu')).click();
  const scan = await wait(() => byLabel('Scan or type an order or tube number'), 'the scan box');
  type(scan, ORDER_NO);
  scan.form.requestSubmit();
  (await wait(() => button('Print bill'), 'Print bill')).click();
  await wait(() => document.querySelector('#print-root .bill-sheet'), 'the bill in print-root');
  const printed = await window.__dunmaraBridge.invoke('print_to', { printer: PRINTER, width_mm: 148, height_mm: 210 })
    .then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, value: e }));
  return JSON.stringify({ printed, text: document.getElementById('print-root').textContent });
} catch (e) {
  return JSON.stringify({ error: String(e), page: document.body.innerText.slice(0, 2000) });
}
)JS";
}

void run_checks(WebKitWebView* view) {
  std::string script = page_script();
  // Replaces the first occurrence only, so each placeholder must stand in the script once, spelled
  // exactly; a missing one would make replace throw. The value brings its own quotes, turning the
  // bare word into a string literal.
  auto put = [&](const std::string& name, const std::string& value) {
    script.replace(script.find(name), name.size(), json_text(value));
  };
  put("ORDER_NO", check.order_no);
  put("PRINTER", check.printer);
  // Length -1 means the text ends at its null. Passing no world name runs it in the page's own
  // script world, where the bridge object it calls is found.
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A null value means the script itself failed to run or threw; errors caught inside it
        // arrive as text below.
        if (value == nullptr) {
          check.fail(std::string("the page's steps did not run: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          std::printf("answers: %s\n", text);
          auto answers = json::parse(text);
          // Passes only if the answer parses, has no error member, and shows print_to answering
          // exactly null.
          if (!answers || answers->find("error") || !answers->find("printed") ||
              json::to_string(*answers->find("printed")) != R"({"ok":true,"value":null})") {
            check.fail(std::string("the bill was not printed: ") + text);
          }
          g_free(text);
          g_object_unref(value);
        }
        // Reached after success and failure alike, so the shell's loop ends without waiting for
        // the timeout.
        check.shell->request_exit();
      },
      nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal comes several times for one load and again for any later load; the flag lets the
  // steps run once.
  static bool started = false;
  if (event != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  run_checks(view);
}

// The order page's print dialog: closed again.
gboolean close_print_dialog(gpointer) {
  // The list is the caller's to free but the windows in it are not, so only the list is released.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (std::string_view(G_OBJECT_TYPE_NAME(w->data)) == "GtkPrintUnixDialog" &&
        gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      // Cancel ends the dialog without printing, so paper comes from print_to alone.
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(windows);
  // Stays on the timer for the whole run, since the moment the dialog opens is not known.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are read in pairs; a last flag without a value is passed over and shows up as
  // missing below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--out") check.out = argv[i + 1];
    if (flag == "--printer") check.printer = argv[i + 1];
  }
  if (check.out.empty() || check.printer.empty()) {
    std::fputs("usage: bill_print_check --out DIR --printer NAME\n", stderr);
    return 2;
  }
  const fs::path data = check.out / "data";
  fs::create_directories(data);
  auto app = desktop::boot_app(data, desktop::BootDeps{.open_secrets = [] { return std::make_unique<MemorySecrets>(); },
                                                       .opener = platform::Opener("/bin/true")});
  if (!app) {
    std::fprintf(stderr, "boot failed: %s\n", app.error().message.c_str());
    return 1;
  }
  (*app)->backup_kdf = {8, 1, 1};
  auto managed = std::make_shared<desktop::ManagedState>(desktop::ManagedState{data / "teskora.log", *app});
  std::string invoice_no;
  {
    // The block ends the booking's dispatcher and pool before the window's own are made.
    Booking booking(managed);
    invoice_no = booking.book();
  }
  if (invoice_no.empty() || check.failures) return 1;
  // The temporary stream closes at the end of the statement, so the number is on disk before the
  // window starts.
  std::ofstream(check.out / "invoice_no") << invoice_no << "\n";

  platform::Opener opener{"/bin/true"};
  desktop::TaskPool pool(4);
  // Declared out here and filled in the callback below, because both need a shell that does not
  // exist yet, and both must last until the shell has returned.
  std::unique_ptr<platform::PrintBackend> printing;
  std::unique_ptr<desktop::Dispatcher> dispatcher;
  const int code = platform::run_desktop_shell(
      platform::DesktopShellOptions{.assets = platform::asset_table()},
      [&](std::string command, std::string args, platform::BridgeReply reply) {
        // Looks the dispatcher up at each request, so it may still be empty when this handler is
        // handed over.
        dispatcher->bridge_handler()(std::move(command), std::move(args), std::move(reply));
      },
      [&](platform::DesktopShell& shell) {
        check.shell = &shell;
        // Made before the dispatcher, which takes its plain pointer; the unique_ptr outside keeps
        // ownership.
        printing = platform::make_window_print_backend(shell);
        dispatcher = std::make_unique<desktop::Dispatcher>(
            desktop::command_table(), desktop::CommandEnv{*managed, shell, opener, printing.get()}, pool);
        g_signal_connect(platform::desktop_web_view(shell), "load-changed", G_CALLBACK(on_load_changed), nullptr);
        g_timeout_add(100, close_print_dialog, nullptr);
        // The script's five waits of about 20 seconds add up to some 100, so 150 leaves them room
        // to fail with their own message first.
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
  if (code != 0) return code;
  if (check.failures == 0) std::puts("bill print check: ok");
  // _Exit skips the flushing of open streams and the destructors, so the output is flushed by
  // hand.
  std::fflush(stdout);
  std::_Exit(check.failures == 0 ? 0 : 1);
}
