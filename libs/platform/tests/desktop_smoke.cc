// Opens the desktop window with a stand-in command handler, lets the page
// call the bridge through the injected script, checks the key is required
// and the content policy is applied, and takes a screenshot that must not
// be blank. With --restart-once it first restarts itself, and at the end
// ends on SIGTERM; the exit routine must run both times. Exit code 0 when
// every check passed.
//
//   desktop_smoke [--screenshot out.png] [--restart-once marker-file]
#include <cairo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <thread>

#include "dv/platform/asset_table.h"
#include "dv/platform/desktop_shell.h"
#include "dv/platform/desktop_window.h"

using namespace dv::platform;

namespace {

// Shared by the command handler, the window's callbacks and main(), as the callbacks given to GLib
// and WebKit cannot capture anything. With --restart-once the program runs twice and this starts
// afresh the second time; what must survive the restart is kept in the environment and in the
// marker file.
struct Smoke {
  DesktopShell* shell = nullptr;
  std::string screenshot;
  // Empty without --restart-once. Otherwise the file the exit routine writes in the first run and
  // main() looks for in the second.
  std::string marker;
  // True in the first of the two runs alone.
  bool restart_first = false;
  int failures = 0;
  // Atomic, so the count is right whichever thread the handler is called on.
  std::atomic<int> echoes{0};
  int polls = 0;
  bool checked = false;
  bool exit_routine_ran = false;

  void fail(const std::string& what) {
    std::fprintf(stderr, "desktop smoke: %s\n", what.c_str());
    ++failures;
  }
};

Smoke smoke;

// Commands without a case of their own are answered with their name and arguments. args is JSON
// text already and goes in without quotes: echo with {"a":1} gives
// {"command":"echo","args":{"a":1}}.
void handle(std::string command, std::string args, BridgeReply reply) {
  if (command == "boot_error") return reply(true, "null");
  if (command == "boot_status") return reply(true, R"({"needs_setup":true,"lab_name":"","app_version":"0.1.13"})");
  if (command == "fail") return reply(false, R"({"code":"validation","message":"bad"})");
  if (command == "later") {
    // The thread holds its own copy of reply, as handle() has returned by the time it answers. The
    // page must get the first answer, and the second, sent right after it, must change nothing.
    std::thread([reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply(true, R"("from another thread")");
      reply(true, R"("a second answer is dropped")");
    }).detach();
    return;
  }
  // The page also posts messages naming echo without the right key. If one got through it would be
  // counted here, and run_page_checks() expects exactly 1.
  if (command == "echo") ++smoke.echoes;
  reply(true, R"({"command":")" + command + R"(","args":)" + args + "}");
}

// Runs in the page; answers "" when every check passed, else what failed.
constexpr char kPageChecks[] = R"JS(
const failed = [];
const check = (ok, what) => { if (!ok) failed.push(what); };
const bridge = window.__dunmaraBridge;
check(bridge !== undefined, 'no injected bridge');
const echo = await bridge.invoke('echo', { a: 1, s: 'é"\\' });
check(echo.command === 'echo' && echo.args.a === 1 && echo.args.s === 'é"\\', 'echo ' + JSON.stringify(echo));
let rejected = null;
try { await bridge.invoke('fail', {}); } catch (e) { rejected = e; }
check(rejected && rejected.code === 'validation' && rejected.message === 'bad', 'rejection ' + JSON.stringify(rejected));
check(await bridge.invoke('later') === 'from another thread', 'answer from another thread');
// The same answers as JSON text, for the page to parse where it likes.
const text = await bridge.invokeText('later', {});
check(text === '"from another thread"', 'answer as text ' + JSON.stringify(text));
let rejectedText = null;
try { await bridge.invokeText('fail', {}); } catch (e) { rejectedText = e; }
check(rejectedText && rejectedText.code === 'validation' && rejectedText.message === 'bad', 'rejection as text ' + JSON.stringify(rejectedText));
for (const message of [{ key: 'AAAAAAAAAAAAAAAAAAAA', command: 'echo', args: '{}' }, { command: 'echo', args: '{}' }, 'echo']) {
  let refused = false;
  try { await window.webkit.messageHandlers.dunmara.postMessage(message); } catch (e) { refused = true; }
  check(refused, 'accepted without the key: ' + JSON.stringify(message));
}
// A long span's dashboard is read in a worker of the page's own assets: it
// starts and answers here too (the figures, then the doctors' columns).
const main = document.querySelector('script[type=module]')?.src;
const workerName = main ? (await (await fetch(main)).text()).match(/dashboardWorker-[\w-]+\.js/)?.[0] : undefined;
check(workerName !== undefined, 'no dashboard worker among the assets');
if (workerName) {
  const answers = await new Promise((resolve) => {
    const got = [];
    const worker = new Worker(new URL(workerName, main), { type: 'module' });
    const done = (why) => { worker.terminate(); resolve(why ?? got); };
    worker.onmessage = (e) => { got.push(Object.keys(e.data).join()); if (got.length === 2 || e.data.failed) done(); };
    worker.onerror = (e) => done('worker error: ' + e.message);
    setTimeout(() => done('no answer from the worker: ' + JSON.stringify(got)), 5000);
    const reply = '{"days":1,"doctors":[],"doctor_tests":[{"referrer_id":null,"test_id":"t","name":"T","category":"",' +
      '"sample_type":"","count":1,"billed":2,"in_package":0}],"doctor_daily":[],"patients":{}}';
    worker.postMessage(new Blob([reply]));
  });
  check(JSON.stringify(answers) === '["figures","columns"]', 'dashboard worker ' + JSON.stringify(answers));
}
let dialogError = null;
try { await bridge.invoke('plugin:dialog|open', {}); } catch (e) { dialogError = e; }
check(typeof dialogError === 'string' && dialogError.includes('missing required key options'), 'dialog arguments ' + JSON.stringify(dialogError));
let evalBlocked = false;
try { eval('1'); } catch (e) { evalBlocked = true; }
check(evalBlocked, 'the content policy was not applied');
check(document.title === 'Dunmara Veyl', 'title ' + document.title);
check(document.querySelector('h1')?.textContent === 'Set up your lab', 'screen ' + document.body.innerText);
// Back stays in the page: the first key makes the page's own history
// entries, and Back onto one of them puts it back.
window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift' }));
check(history.state?.dvScreens === 3, 'no history entries of the page: ' + JSON.stringify(history.state));
const popped = new Promise((resolve) => window.addEventListener('popstate', resolve, { once: true }));
history.back();
await popped;
await new Promise((resolve) => setTimeout(resolve, 50));
check(history.state?.dvScreens === 3, 'Back was not taken back: ' + JSON.stringify(history.state));
check(document.querySelector('h1')?.textContent === 'Set up your lab', 'Back left the screen: ' + document.body.innerText);
return failed.join('; ');
)JS";

// Tells a drawn page from an empty one by counting colours in every second pixel of every second
// row.
bool non_blank(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  // Drawing still pending must reach the memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // A picture this small cannot be the window's page, and without data there is nothing to read.
  if (w < 100 || h < 100 || data == nullptr) return false;
  std::map<std::uint32_t, int> colours;
  for (int y = 0; y < h; y += 2) {
    // The stride is the length of a row in bytes and may include padding, so it is applied to the
    // byte pointer before the cast to 4-byte pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; x += 2) ++colours[row[x]];
  }
  // A 1320 x 840 picture gives 660 x 420 = 277200 samples, so its commonest colour must cover
  // fewer than 274428 of them. A plain background with a few specks fails this even when it has
  // enough colours.
  int most = 0, total = 0;
  for (const auto& [c, n] : colours) most = std::max(most, n), total += n;
  // Text, logo and spinner: many colours, and not one colour nearly everywhere.
  return colours.size() > 20 && most < total * 99 / 100;
}

void finish() {
  if (smoke.failures == 0) std::puts("desktop smoke: ok");
  // After a restart, end as the system would end the program.
  if (!smoke.marker.empty()) {
    // Sent to this process itself. main() gets to its last checks, among them that the exit
    // routine ran, only if the shell turns the signal into an ordinary end.
    kill(getpid(), SIGTERM);
  } else {
    smoke.shell->request_exit();
  }
}

// Last asynchronous step of a run, reached after the page checks and also when the setup screen
// never came. Both outcomes of the snapshot lead to finish(), so the window is closed either way.
void take_screenshot(WebKitWebView* view) {
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (surface == nullptr) {
          smoke.fail(std::string("no snapshot: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
        } else {
          // Written before the blank test, so a picture that fails it can still be looked at.
          if (!smoke.screenshot.empty()) cairo_surface_write_to_png(surface, smoke.screenshot.c_str());
          if (!non_blank(surface)) smoke.fail("the screenshot is blank");
          cairo_surface_destroy(surface);
        }
        finish();
      },
      nullptr);
}

// Runs the script as the body of an async function, so it can await the bridge's answers and
// return its findings as text. The callback then checks what the handler saw and moves on to the
// screenshot.
void run_page_checks(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, kPageChecks, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Also reached when a call outside the script's own try blocks is rejected, such as the
        // first echo; the error then carries the reason.
        if (value == nullptr) {
          smoke.fail(std::string("page checks did not run: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          if (text[0] != '\0') smoke.fail(text);
          g_free(text);
          g_object_unref(value);
        }
        // One echo comes from the page's proper call. 0 means it never arrived, and more than 1
        // that a message without the key was let through.
        if (smoke.echoes != 1) smoke.fail("the handler saw " + std::to_string(smoke.echoes) + " echo calls, not 1");
        take_screenshot(WEBKIT_WEB_VIEW(source));
      },
      nullptr);
}

// Children of this process that have ended but were never reaped.
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // In /proc the folders named by digits alone are processes; the other entries are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // pid (comm) state ppid …: comm may hold spaces, so read after the last ')'.
    const auto close = stat.rfind(')');
    // A process may end between the listing and the read. Its text is then empty, has no bracket
    // and is passed over.
    if (close == std::string::npos) continue;
    // For "812 (my tool) Z 640 ..." the rest starts after the bracket and yields Z and 640;
    // splitting at the first space inside the name would misread both.
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    // State Z is a process that has ended and still waits for its parent to collect it. A program
    // that replaces itself by exec keeps its process id, so children left from before still name
    // it as their parent.
    if (state == "Z" && ppid == self) ++count;
  }
  return count;
}

// Waits until the front end has drawn its first screen after the boot calls.
gboolean poll_screen(gpointer data) {
  auto* view = WEBKIT_WEB_VIEW(data);
  webkit_web_view_evaluate_javascript(
      view, "document.querySelector('h1') ? document.querySelector('h1').textContent : ''", -1, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        // A failed evaluation counts as an empty heading, so it is simply tried again. The empty
        // text is allocated too, so that g_free fits both cases.
        char* text = value ? jsc_value_to_string(value) : g_strdup("");
        const bool drawn = std::string(text) == "Set up your lab";
        g_free(text);
        if (value) g_object_unref(value);
        if (drawn) {
          // The image before the restart leaves none of its helpers behind.
          if (const int z = zombie_children(); z != 0) smoke.fail(std::to_string(z) + " zombie children");
          run_page_checks(WEBKIT_WEB_VIEW(source));
        } else if (++smoke.polls > 200) {
          // 200 rounds with 50 ms between them are at least 10 seconds. The screenshot is still
          // taken, to show what the page had drawn instead.
          smoke.fail("the front end never drew its setup screen");
          take_screenshot(WEBKIT_WEB_VIEW(source));
        } else {
          g_timeout_add(50, poll_screen, source);
        }
      },
      nullptr);
  // The timer fires once. The next round is set from the callback above, after the answer has
  // come, so two evaluations do not overlap.
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // A load reports several stages, and later loads report them again; the flag lets the steps
  // below happen once in a run.
  if (event != WEBKIT_LOAD_FINISHED || smoke.checked) return;
  smoke.checked = true;
  if (smoke.restart_first) {
    // Has to be set before the restart is requested: the restarted program inherits the
    // environment and learns from it that this is its second run.
    setenv("DV_SMOKE_RESTARTED", "1", 1);
    smoke.shell->request_restart();
    // The window and page checks are left to the second run, so they test the program as it comes
    // up after a restart.
    return;
  }
  GtkWindow* window = desktop_window(*smoke.shell);
  if (std::string(gtk_window_get_title(window)) != "Dunmara Veyl") smoke.fail("window title");
  int w = 0, h = 0;
  gtk_window_get_size(window, &w, &h);
  if (w != 1320 || h != 840) smoke.fail("window size " + std::to_string(w) + "x" + std::to_string(h));
  // A finished load does not mean a drawn screen, as the page still makes its boot calls, so the
  // heading is polled for.
  g_timeout_add(50, poll_screen, view);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--screenshot") smoke.screenshot = argv[i + 1];
    if (flag == "--restart-once") smoke.marker = argv[i + 1];
  }
  if (!smoke.marker.empty()) {
    // The value of the variable does not matter, only whether it is set.
    smoke.restart_first = std::getenv("DV_SMOKE_RESTARTED") == nullptr;
    // A marker left by an earlier test would pass for this run's, so it is removed before the
    // first start. The second start must keep it, as it is the proof being looked for.
    if (smoke.restart_first) std::filesystem::remove(smoke.marker);
  }
  const int code = run_desktop_shell(
      DesktopShellOptions{.assets = asset_table()}, handle,
      [](DesktopShell& shell) {
        // Comes first, as the load handler, the timeout and finish() all use the pointer.
        smoke.shell = &shell;
        g_signal_connect(desktop_web_view(shell), "load-changed", G_CALLBACK(on_load_changed), nullptr);
        // Ends a run that hangs, for instance when the page never finishes loading or a script's
        // promise never settles.
        g_timeout_add_seconds(120, [](gpointer) -> gboolean {
          smoke.fail("timed out");
          smoke.shell->request_exit();
          return G_SOURCE_REMOVE;
        }, nullptr);
      },
      [] {
        // The flag serves the check at the end of this same run. The marker is for the next one,
        // which cannot see this memory; the temporary stream closes at the end of its statement,
        // so the file is complete before the restart.
        smoke.exit_routine_ran = true;
        // The exit routine runs before a restart starts the program again.
        if (smoke.restart_first) std::ofstream(smoke.marker) << "exit routine ran\n";
      });
  // Asked only after an ordinary end; with an error code the shell may have stopped earlier, and
  // that code is returned below.
  if (code == 0 && !smoke.exit_routine_ran) smoke.fail("the exit routine did not run");
  // Concerns the second run: the marker can then have come only from the first run's exit routine.
  if (!smoke.marker.empty() && !smoke.restart_first && !std::filesystem::exists(smoke.marker)) {
    smoke.fail("restarted without running the exit routine first");
  }
  // The shell's own error takes precedence over failed checks, which give 1.
  if (code != 0) return code;
  return smoke.failures == 0 ? 0 : 1;
}
