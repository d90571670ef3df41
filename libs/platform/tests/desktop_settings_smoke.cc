// The Settings screen, a drawn signature and the tube labels in the desktop
// window (WebKitGTK), with a stand-in command handler that answers as a
// signed-in owner would be answered: the page signs in with its own form,
// opens every Settings section, draws a signature on the pad with pointer
// events and saves it, then opens an order from the audit log and prints its
// tube labels through the print dialog command. The handler checks the PNG
// it is sent (trimmed to the stroke); the page checks that every section
// drew and that the labels' barcode images loaded under the window's content
// policy. Exit code 0 when every check passed.
//
//   desktop_settings_smoke [--screenshot out.png]
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>

#include "dv/core/codec.h"
#include "dv/core/json/reader.h"
#include "dv/platform/asset_table.h"
#include "dv/platform/desktop_shell.h"
#include "dv/platform/desktop_window.h"

using namespace dv::platform;

namespace {

// The audit row and order_detail() both carry this id, so the order linked from the log is the one
// answered.
constexpr char kOrderId[] = "0190a5b2-0000-7000-8000-0000000000a1";
// 22:00 UTC on 16 December 2025, which is 03:30 on the 17th at UTC+5:30, the lab time the page
// checks expect. The two fall on different dates, so a mix-up of zones shows in the day as well.
constexpr std::time_t kLastBackup = 1765922400;  // seconds

// What the command handler, the window's callbacks and main() share. The callbacks handed to GLib
// and WebKit are plain function pointers and can capture nothing, so they reach this through the
// one global object.
struct Smoke {
  DesktopShell* shell = nullptr;
  std::string screenshot;
  int failures = 0;
  int polls = 0;
  bool started = false;
  std::string signature;  // Base64 as last set
  // Both stay 0 until a signature arrives, and 0 lies outside the range finish() accepts, so a
  // signature that was never sent fails there.
  int signature_width = 0;
  int signature_height = 0;
  int print_pages = 0;

  // Counts and carries on, so one run can report several faults; main() turns the count into the
  // exit code.
  void fail(const std::string& what) {
    std::fprintf(stderr, "desktop settings smoke: %s\n", what.c_str());
    ++failures;
  }
};

Smoke smoke;

// The id and the display name are repeated as plain text in the audit answers of handle(), and the
// page checks look for the name in the saved signature's alt text. Change them together.
constexpr char kUser[] =
    R"({"id":"0190a5b2-0000-7000-8000-000000000001","username":"rao","display_name":"Dr Meera Rao","role":"admin",)"
    R"("extra_roles":[],"active":true,"must_change_pw":false,"qualification":"MD","registration_no":"","has_signature":false,)"
    R"("version":1,"is_owner":true,"last_login_at":null})";

// Answers both login and me, so the page gets the same user and rights either way. The page checks
// expect six Settings sections, the audit log's order link and the label button from this one
// session, so taking a permission out can make a check fail.
std::string session() {
  return std::string(R"({"token":"tok","user":)") + kUser +
         R"(,"permissions":["patients_read","patients_write","orders_write","samples_collect","results_enter",)"
         R"("results_verify","results_approve","reports_print","billing_write","billing_refund","reports_finance",)"
         R"("catalog_write","qc_write","users_manage","settings_manage","backup_manage","audit_read","analyzers_manage"],)"
         R"("lab_name":"Sunrise Diagnostics"})";
}

std::string order_detail() {
  // The fields both samples share, without braces, as it is spliced into the middle of two JSON
  // objects. There are two samples, which is why the page checks wait for "2 labels printed" and
  // count two barcode images.
  const std::string sample = R"("version":1,"status":"pending","collected_at":null,"reject_reason":null)";
  return std::string(R"({"order":{"id":")") + kOrderId +
         R"(","version":1,"order_no":"2612160007","ordered_at":1765843200000,"status":"queue",)"
         R"("testing_started_at":null,"delivered_at":null,"cancel_reason":null,"notes":""},)"
         R"("patient":{"id":"0190a5b2-0000-7000-8000-0000000000b1","version":1,"patient_no":"P-0001","name":"Asha Verma",)"
         R"("sex":"female","dob":null,"age_days":12410,"age_recorded_on":"2026-12-16","phone":"9876500001","whatsapp":"",)"
         R"("address":"","created_at":1765843200000},"referrer_name":null,)"
         R"("samples":[{"id":"0190a5b2-0000-7000-8000-0000000000c1","sample_no":"2612160011","sample_type":"EDTA",)" +
         sample + R"(},{"id":"0190a5b2-0000-7000-8000-0000000000c2","sample_no":"2612160012","sample_type":"Serum",)" +
         sample +
         R"(}],"tests":[],"cancelled_tests":[],"invoice":null,"balance":null,"reports":[],"overdue":false,"age_days_today":12410})";
}

// A PNG's width and height from its header, or {0, 0}.
std::pair<int, int> png_size(const dv::Bytes& png) {
  // The first four bytes of the eight that open a PNG file are enough to tell it from other data
  // here.
  static constexpr unsigned char kMagic[] = {0x89, 'P', 'N', 'G'};
  // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, then width and height
  // with 4 each. The length is tested first, which also keeps the comparison and both reads below
  // inside the data.
  if (png.size() < 24 || !std::equal(std::begin(kMagic), std::end(kMagic), png.begin())) return {0, 0};
  // PNG stores numbers with the highest byte first: 00 00 00 D8 is shifted in byte by byte and
  // gives 216.
  auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | png[at + i];
    return v;
  };
  // Width starts at byte 16 and height at byte 20, right after the header chunk's type.
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// Answers commands from fixed texts. The second argument of reply is JSON text, so "null" is
// JSON's null and a string needs its own quotes inside. No password is compared: whatever the
// sign-in form sends is accepted. The signature and the number of print calls are the state kept
// between commands.
void handle(std::string command, std::string args, BridgeReply reply) {
  if (command == "boot_error") return reply(true, "null");
  if (command == "boot_status") {
    return reply(true, R"({"needs_setup":false,"lab_name":"Sunrise Diagnostics","app_version":"0.1.13"})");
  }
  if (command == "login" || command == "me") return reply(true, session());
  if (command == "get_settings") return reply(true, R"({"lab_name":"Sunrise Diagnostics"})");
  // Empty lists are valid answers here; the check of the analyzers section relies on one, as it
  // waits for "No analyzers yet."
  if (command == "backup_alerts" || command == "list_analyzers" || command == "analyzer_status" ||
      command == "order_activity" || command == "list_printers" || command == "serial_ports") {
    return reply(true, "[]");
  }
  if (command == "backup_status") {
    // The file of the last backup, named by this computer's clock as the program names it.
    std::tm local{};
    // Uses the time zone of this process, so the text changes with the computer's zone while the
    // instant stays the same. The page has to turn it back into that instant to show the same time
    // as last_backup_at.
    localtime_r(&kLastBackup, &local);
    char taken[32];
    // The text has 19 characters and a closing zero, well within the 32 bytes.
    std::strftime(taken, sizeof taken, "%Y-%m-%dT%H:%M:%S", &local);
    // last_backup_at goes out in milliseconds, so 1765922400 becomes 1765922400000, while taken_at
    // carries the same moment as local clock text without a zone. The page checks compare how the
    // two are shown.
    return reply(true, R"({"configured":true,"dir":"/tmp/backups","last_backup_at":)" + std::to_string(kLastBackup * 1000) +
                           R"(,"last_pendrive_at":null,"pendrive_overdue":true,"files":[{"path":"/tmp/backups/last.qmbak",)"
                           R"("name":"Dunmara-last.qmbak","taken_at":")" + taken +
                           R"(","size":1048576}],"volumes":[],"free_bytes":10737418240,"last_restore_test_at":null})");
  }
  // The page checks wait for the Support section to call the records healthy, so both flags have
  // to be true.
  if (command == "support_check") {
    return reply(true, R"({"app_version":"0.1.13","integrity_ok":true,"audit_chain_ok":true,"last_backup_at":null})");
  }
  if (command == "audit_people") {
    return reply(true, R"([{"user_id":"0190a5b2-0000-7000-8000-000000000001","name":"Dr Meera Rao","former":false}])");
  }
  if (command == "audit_search") {
    // detail is JSON text held inside a JSON string. The raw literal keeps the backslashes before
    // its quotes, without which the outer object would end early. The page checks find the order's
    // link by the text of entity_label.
    return reply(true, std::string(R"({"rows":[{"seq":7,"at":1765843200000,"user_name":"Dr Meera Rao","action":"orders.create",)"
                                   R"("entity":"orders","entity_id":")") +
                           kOrderId + R"(","detail":"{\"tests\":2,\"total\":31707}","entity_label":"2612160007","order_id":")" +
                           kOrderId + R"("}],"has_more":false})");
  }
  if (command == "order_detail") return reply(true, order_detail());
  if (command == "signature_png") {
    // Answers null until a signature has been saved. Base64 uses neither quotes nor backslashes,
    // so the text can stand between quotes without escaping.
    return reply(true, smoke.signature.empty() ? "null" : "\"" + smoke.signature + "\"");
  }
  if (command == "set_signature_b64") {
    auto parsed = dv::json::parse(args);
    // Arguments that do not parse and a missing png_b64 both end up as a null pointer, so one test
    // below covers them together with a value that is no string.
    const dv::json::Value* b64 = parsed ? parsed->find("png_b64") : nullptr;
    if (b64 == nullptr || !b64->is_string()) {
      smoke.fail("set_signature_b64 without a text: " + args);
      return reply(false, R"({"code":"validation","message":"Signature image is damaged"})");
    }
    // Kept as the page sent it, so signature_png hands back the same text and the saved image can
    // load.
    smoke.signature = b64->as_string();
    auto bytes = dv::base64_decode(smoke.signature);
    if (!bytes) {
      smoke.fail("the signature is no Base64 text");
      return reply(false, R"({"code":"validation","message":"Signature image is damaged"})");
    }
    // Data that is no PNG gives 0 x 0 and is still answered with success; the size is judged in
    // finish(), after the page checks.
    std::tie(smoke.signature_width, smoke.signature_height) = png_size(*bytes);
    return reply(true, "null");
  }
  if (command == "print_page") {
    // finish() expects exactly one call: the two labels go out as one print job.
    ++smoke.print_pages;
    return reply(true, "null");
  }
  // A command not listed above gets an error, not silence, so the page does not wait for an answer
  // that never comes.
  reply(false, R"({"code":"internal","message":"not answered by the smoke test"})");
}

// Runs in the page; answers "" when every check passed, else what failed.
constexpr char kPageChecks[] = R"JS(
const failed = [];
const check = (ok, what) => { if (!ok) failed.push(what); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const wait = async (find, what) => {
  for (let i = 0; i < 400; i++) {
    const found = find();
    if (found) return found;
    await sleep(25);
  }
  throw new Error('never shown: ' + what);
};
const byText = (selector, text) => [...document.querySelectorAll(selector)].find((e) => e.textContent.trim() === text);
const type = (input, value) => {
  const proto = Object.getPrototypeOf(input);
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
};
const field = (label) => {
  const l = byText('label', label);
  return l && document.getElementById(l.htmlFor);
};
try {
  type(await wait(() => field('Username'), 'the sign-in form'), 'rao');
  type(field('Password'), 'owner pass 1');
  byText('button', 'Sign in').click();
  (await wait(() => byText('nav button', 'Settings'), 'the Settings menu entry')).click();
  await wait(() => byText('[role=tab]', 'My account'), 'the Settings screen');
  const sections = {
    'General': () => byText('label', 'Auto-lock after (minutes)'),
    'Backup': () => byText('td', 'Dunmara-last.qmbak'),
    'Connected analyzers': () => byText('p', 'No analyzers yet.'),
    'Support': () => byText('dd', 'Healthy — all records readable'),
    'Audit log': () => byText('td button', '2612160007'),
    'My account': () => byText('button', 'Draw signature'),
  };
  const tabs = [...document.querySelectorAll('[role=tab]')].map((t) => t.textContent);
  check(JSON.stringify(tabs) === JSON.stringify(['General', 'Backup', 'Connected analyzers', 'Audit log', 'Support', 'My account']), 'sections ' + tabs);
  for (const [name, drawn] of Object.entries(sections)) {
    byText('[role=tab]', name).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    try { await wait(drawn, name); } catch (e) { failed.push(e.message); }
  }
  // The backup file's time, named by the computer's clock, shows as the last backup's lab time.
  byText('[role=tab]', 'Backup').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  const file = await wait(() => byText('td', 'Dunmara-last.qmbak'), 'the backup file');
  const fileTime = file.parentElement.querySelector('td').textContent;
  const lastTime = byText('dt', 'Last backup').nextElementSibling.textContent;
  check(fileTime === lastTime && fileTime === '17 Dec 2025, 03:30', 'file ' + fileTime + ', last backup ' + lastTime);

  // A stroke on the pad, then Save.
  byText('[role=tab]', 'My account').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  (await wait(() => byText('button', 'Draw signature'), 'Draw signature')).click();
  const canvas = await wait(() => document.querySelector('canvas[aria-label="Signature pad"]'), 'the pad');
  const box = canvas.getBoundingClientRect();
  check(Math.round(box.width) === 560 && Math.round(box.height) === 200, 'pad ' + box.width + 'x' + box.height);
  const at = (x, y, type, buttons) => new PointerEvent(type, {
    bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, pointerType: 'mouse', buttons,
    clientX: box.left + x, clientY: box.top + y, pressure: buttons ? 0.5 : 0,
  });
  canvas.dispatchEvent(at(100, 60, 'pointerdown', 1));
  for (let i = 1; i <= 20; i++) {
    await sleep(20);
    canvas.dispatchEvent(at(100 + i * 10, 60 + i * 4, 'pointermove', 1));
  }
  canvas.dispatchEvent(at(300, 140, 'pointerup', 0));
  byText('button', 'Save signature').click();
  await wait(() => byText('[role=status]', 'Signature saved'), 'Signature saved');
  await wait(() => document.querySelector('img[alt="Signature of Dr Meera Rao"]')?.complete, 'the saved signature');

  // The order from the audit log, and its tube labels.
  byText('[role=tab]', 'Audit log').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  (await wait(() => byText('td button', '2612160007'), 'the order link')).click();
  (await wait(() => byText('button', 'Print labels'), 'Print labels')).click();
  (await wait(() => byText('button', 'Print…'), 'the labels dialog')).click();
  await wait(() => byText('[role=status]', '2 labels printed'), '2 labels printed');
  const images = [...document.querySelectorAll('#print-root .label-sheet img')];
  check(images.length === 2, images.length + ' label barcodes');
  for (const img of images) {
    try { await img.decode(); } catch (e) { failed.push('a barcode did not load: ' + e); }
    check(img.naturalWidth > 0, 'an empty barcode');
  }
  const page = document.querySelector('#print-root .label-sheet style')?.textContent ?? '';
  check(page.includes('size: 50mm 25mm') && page.includes('margin: 0'), 'label page ' + page);
} catch (e) {
  failed.push(String(e && e.message || e));
}
return failed.join('; ');
)JS";

// Last step of the run. The snapshot is taken asynchronously, so the closing checks and the
// request to exit sit in its callback; leaving before it would lose the picture. Without a
// snapshot the checks still run and the window still closes.
void finish(WebKitWebView* view) {
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          if (!smoke.screenshot.empty()) cairo_surface_write_to_png(surface, smoke.screenshot.c_str());
          // The finish call hands the surface over to the caller, who has to release it.
          cairo_surface_destroy(surface);
        }
        // About the stroke's 200 × 80 points and 8 pixels each side (the
        // window's pixel density is 1 under Xvfb), far from the pad's 560 × 200.
        if (smoke.signature_width <= 180 || smoke.signature_width >= 240 || smoke.signature_height <= 70 ||
            smoke.signature_height >= 120) {
          // The expected size is 200 + 16 by 80 + 16, so 216 x 96, within the open ranges 180 to
          // 240 and 70 to 120. An untrimmed pad of 560 x 200 or the 0 x 0 of a missing signature
          // is reported here.
          smoke.fail("the saved signature is " + std::to_string(smoke.signature_width) + " x " +
                     std::to_string(smoke.signature_height));
        }
        if (smoke.print_pages != 1) smoke.fail("print_page was called " + std::to_string(smoke.print_pages) + " times");
        // Printed before the shell has closed; the exit code from main() is what decides.
        if (smoke.failures == 0) std::puts("desktop settings smoke: ok");
        smoke.shell->request_exit();
      },
      nullptr);
}

// Runs the script as the body of an async function in the page's own script world, which is why it
// can use await and a bare return. The length -1 means the text ends at its zero byte. The
// callback comes once the returned promise has settled, after the sign-in, the sections, the
// signature and the labels.
void run_page_checks(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, kPageChecks, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // No value means the script could not run or threw. Errors inside its large try block come
        // back as text instead and are handled below.
        if (value == nullptr) {
          smoke.fail(std::string("page checks did not run: ") + (error ? error->message : "?"));
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          // The script joins its findings into one text, so several failed checks count as one
          // failure here; the exit code is the same.
          if (text[0] != '\0') smoke.fail(text);
          // The string belongs to the caller and is freed with g_free; the value is a GObject and
          // is released separately.
          g_free(text);
          g_object_unref(value);
        }
        // Called on both paths, so a failed run also leaves a screenshot and closes the window.
        finish(WEBKIT_WEB_VIEW(source));
      },
      nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal comes several times during a load, and again for a later one. The flag lets the
  // checks start once, so two runs cannot sign in and draw at the same time.
  if (event != WEBKIT_LOAD_FINISHED || smoke.started) return;
  smoke.started = true;
  run_page_checks(view);
}

}  // namespace

int main(int argc, char** argv) {
  // Options come in pairs of name and value. The bound i + 1 < argc makes sure there is a value to
  // read, and a lone name at the end is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--screenshot") smoke.screenshot = argv[i + 1];
  }
  // Does not return until the window has been told to exit, so the failures counted by the
  // callbacks are complete when they are read below.
  const int code = run_desktop_shell(
      DesktopShellOptions{.assets = asset_table()}, handle,
      [](DesktopShell& shell) {
        // Set before the load handler is connected, as finish() and the timeout both use the
        // pointer.
        smoke.shell = &shell;
        g_signal_connect(desktop_web_view(shell), "load-changed", G_CALLBACK(on_load_changed), nullptr);
        // A wait inside the page gives up after 400 tries of 25 ms, about 10 seconds. This limit
        // is for the whole run and also ends one whose page never finishes loading, in which case
        // the checks would not start at all.
        g_timeout_add_seconds(150, [](gpointer) -> gboolean {
          smoke.fail("timed out");
          smoke.shell->request_exit();
          return G_SOURCE_REMOVE;
        }, nullptr);
      },
      [] {});
  // An error code of the shell itself goes out unchanged; a failed check gives 1.
  if (code != 0) return code;
  return smoke.failures == 0 ? 0 : 1;
}
