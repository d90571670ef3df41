// The desktop window on GTK 3 and WebKitGTK.
#include "dv/platform/desktop_shell.h"

#include <glib-unix.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "c_ownership.h"
#include "dialog_request.h"
#include "dv/core/codec.h"
#include "dv/core/json/writer.h"
#include "dv/core/random.h"
#include "dv/platform/assets.h"
#include "dv/platform/content_policy.h"
#include "dv/platform/desktop_window.h"
#include "dv/platform/exit_signals.h"
#include "dv/platform/restart.h"

namespace dv::platform {
namespace {

constexpr char kScheme[] = "dunmara";
// The page's origin. The bridge answers on it too (script messages), so it
// is the bridge origin of the content policy.
constexpr char kOrigin[] = "dunmara://app";
// The bridge script, the signal detail and the registration in build() must all use this same
// name.
constexpr char kMessageHandler[] = "dunmara";

// Runs fn on the main thread's event loop; safe from any thread.
void post_to_main(std::function<void()> fn) {
  auto* task = hand_to_c<std::function<void()>>(std::move(fn));  // owned by the idle source
  // Normal priority, not the usual idle one, keeps posted work from waiting behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Each task runs once: removing the source makes GLib call free_from_c, which frees the
        // function.
        return G_SOURCE_REMOVE;
      },
      task, free_from_c<std::function<void()>>);
}

// Gives s as a quoted JSON string, used both as a literal in the bridge script and as the JSON
// value of a rejection.
std::string js_string(std::string_view s) {
  std::string out;
  json::append_quoted(out, s);
  return out;
}

// The page's bridge, injected before any of its own scripts. The key lives
// only in this closure; answers come back as "1"+JSON (value) or "0"+JSON
// (rejection value). invokeText answers a value as its JSON text, for the
// page to parse off its own thread (a year's dashboard is tens of MB).
std::string bridge_script(std::string_view key) {
  // Arguments travel as JSON text, with undefined sent as {}. For the answer 1[1,2] invoke gives
  // the array and invokeText the text [1,2]; for 0"no" both throw the string no. The property is
  // neither writable nor configurable and its object is frozen, so page code cannot swap the
  // functions later.
  return "(() => {\n"
         "  const key = " + js_string(key) + ";\n"
         "  const handler = window.webkit.messageHandlers." + kMessageHandler + ";\n"
         "  const send = (command, args) =>\n"
         "    handler.postMessage({ key, command: String(command), args: JSON.stringify(args === undefined ? {} : args) });\n"
         "  const invoke = (command, args) =>\n"
         "    send(command, args).then((answer) => {\n"
         "      const value = JSON.parse(answer.slice(1));\n"
         "      if (answer[0] === '1') return value;\n"
         "      throw value;\n"
         "    });\n"
         "  const invokeText = (command, args) =>\n"
         "    send(command, args).then((answer) => {\n"
         "      if (answer[0] === '1') return answer.slice(1);\n"
         "      throw JSON.parse(answer.slice(1));\n"
         "    });\n"
         "  Object.defineProperty(window, '__dunmaraBridge', { value: Object.freeze({ invoke, invokeText }) });\n"
         "})();\n";
}

// The time CRYPTO_memcmp takes does not depend on where the keys differ. The lengths are compared
// first because it reads a.size() bytes from both sides.
bool same_key(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One bridge message waiting for its answer. WebKit objects are touched on
// the main thread only; the answer may come from any thread, at most once.
class PendingReply {
 public:
  // Takes a reference on both objects, so that they outlive the signal handler that passed them
  // in.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // The last copy of the reply may be dropped on any thread, so the unrefs are posted to the main
  // one. The lambda copies the raw pointers because this object is gone by the time it runs.
  ~PendingReply() {
    post_to_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // The returned function and the posted answer share one PendingReply, so the WebKit references
  // last until the answer is delivered. A reply that is dropped unanswered still releases them
  // through the destructor.
  static BridgeReply make(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(reply, context);
    return [pending](bool ok, std::string value_json) {
      // exchange gives back the earlier value: the first call sees false and goes on, while later
      // ones see true and are ignored, whichever thread they come from.
      if (pending->answered_.exchange(true)) return;
      post_to_main([pending, text = (ok ? "1" : "0") + value_json] {
        JSCValue* value = jsc_value_new_string(pending->context_, text.c_str());
        webkit_script_message_reply_return_value(pending->reply_, value);
        g_object_unref(value);
      });
    };
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

// A missing or non-string property reads as an empty string, so callers need no separate test for
// it.
std::string string_property(JSCValue* object, const char* name) {
  std::string out;
  JSCValue* v = jsc_value_object_get_property(object, name);
  if (v != nullptr && jsc_value_is_string(v)) {
    char* text = jsc_value_to_string(v);
    out = text;
    g_free(text);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// The kernel ends each argument with a NUL byte, so the seven bytes of "app", NUL, "-x", NUL give
// {"app", "-x"}. Empty arguments are kept in place, and an unreadable file gives an empty list.
std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

// Owns the window, its web view and the main loop that drives them. The order of calls is
// make_context, build, load_page, run, close; requests to end go through post_to_main and take
// effect inside the loop. The callbacks get this object as a raw pointer, so it must stay at its
// address while they are connected.
class GtkShell final : public DesktopShell {
 public:
  GtkShell(const DesktopShellOptions& options, BridgeHandler handler)
      : options_(options), handler_(std::move(handler)) {}
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;
  ~GtkShell() override {
    // Usually a second call, which does nothing because close() clears what it releases. It does
    // the real work when build() failed half-way.
    close();
    if (loop_ != nullptr) g_main_loop_unref(loop_);
  }

  // The configuration: the per-launch key, the bridge script, the page.
  bool make_context(std::string& reason) {
    // Z85 writes 4 bytes as 5 characters, so 16 random bytes give 20; any other length is treated
    // as a failure.
    const auto key = z85_encode(random_bytes(16));
    if (!key || key->size() != 20) {
      reason = "cannot make the bridge key";
      return false;
    }
    key_ = *key;
    script_ = bridge_script(key_);
    if (options_.dev_server_url.empty()) {
      // Checked before there is a window, so that a missing page ends the start with a reason
      // instead of showing an error page.
      if (find_asset(options_.assets, options_.page) == nullptr) {
        reason = "the built-in assets hold no " + options_.page;
        return false;
      }
      page_url_ = std::string(kOrigin) + "/" + options_.page;
      allowed_prefix_ = std::string(kOrigin) + "/";
    } else {
      page_url_ = options_.dev_server_url;
      // This prefix decides both where build() injects the bridge and which navigations
      // on_decide_policy lets through.
      allowed_prefix_ = options_.dev_server_url;
    }
    return true;
  }

  // Makes everything up to the visible window, but loads no page and runs no loop. Needs
  // make_context() first, for the script and the prefix. On failure it fills reason and leaves the
  // objects made so far to the destructor.
  bool build(std::string& reason) {
    if (!gtk_init_check(nullptr, nullptr)) {
      reason = "cannot open a display";
      return false;
    }
    loop_ = g_main_loop_new(nullptr, FALSE);

    // An ephemeral manager keeps cookies, caches and page storage in memory, so they end with the
    // program.
    data_manager_ = webkit_website_data_manager_new_ephemeral();
    context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkShell::serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // A custom scheme is neither a secure context nor open to CORS requests until it is registered
    // as such.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    content_ = webkit_user_content_manager_new();
    // Connected before the handler is registered, so that no message can arrive with nobody
    // listening.
    g_signal_connect(content_, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&GtkShell::on_message), this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                                 nullptr)) {
      reason = "cannot register the command bridge";
      return false;
    }
    // The allow list and the top-frame setting keep the script, and the key in it, out of other
    // addresses and of inner frames.
    const std::string pattern = allowed_prefix_ + "*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);

    // Both properties can be set only at construction, so the context and the content manager have
    // to exist by now.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, "main");
    gtk_window_set_role(GTK_WINDOW(window_), "main");
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    GdkGeometry smallest{};
    smallest.min_width = options_.min_width;
    smallest.min_height = options_.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &smallest, GDK_HINT_MIN_SIZE);
    // The window takes over the view's floating reference. view_ is therefore only borrowed and is
    // valid as long as the window is.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_close), this);
    // Being told to end ends the loop as closing the window does, so the exit
    // routine runs. A signal that came before the window was built waits in
    // the pipe and ends the loop as soon as it runs.
    if (const int signals = catch_exit_signals(); signals >= 0) {
      signal_source_ = g_unix_fd_add(signals, G_IO_IN, [](gint fd, GIOCondition, gpointer data) -> gboolean {
        if (take_exit_signals(fd)) static_cast<GtkShell*>(data)->request_exit();
        // Keeps the watch for later signals. close() removes it by its id, since the callback
        // holds a raw pointer to this object.
        return G_SOURCE_CONTINUE;
      }, this);
    }
    gtk_widget_show_all(window_);
    return true;
  }

  // Separate from build() so that the setup callback can work on the window and view before the
  // page starts to load.
  void load_page() { webkit_web_view_load_uri(view_, page_url_.c_str()); }

  // Blocks until a quit posted by request_exit() is carried out.
  void run() { g_main_loop_run(loop_); }

  bool restart_requested() const { return restart_.load(); }
  int exit_code() const { return exit_code_.load(); }

  // The signal watch goes first because its callback uses this object; the window and view go
  // before the content manager and context they use. Each field is cleared, so that calling this
  // twice is harmless. The loop is kept for the destructor, as a late request_exit() still refers
  // to it.
  void close() {
    if (signal_source_ != 0) g_source_remove(signal_source_);
    signal_source_ = 0;
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);  // takes the view with it
      window_ = nullptr;
      view_ = nullptr;
    }
    if (content_ != nullptr) g_clear_object(&content_);
    if (context_ != nullptr) g_clear_object(&context_);
    if (data_manager_ != nullptr) g_clear_object(&data_manager_);
  }

  void request_exit() override {
    // Before build() has made the loop there is nothing to end, and the request has no effect.
    if (loop_ == nullptr) return;
    // Through the loop itself, so a request made before it runs is not lost.
    post_to_main([loop = g_main_loop_ref(loop_)] {
      // The reference taken in the capture keeps the loop alive until this task has run, even if
      // the shell has dropped its own by then.
      g_main_loop_quit(loop);
      g_main_loop_unref(loop);
    });
  }
  void request_exit(int exit_code) override {
    // Stored before the quit is posted, so that exit_code() has it when run() returns. With
    // several requests the last code stored counts; without one it stays 0.
    exit_code_ = exit_code;
    request_exit();
  }
  void request_restart() override {
    // This flag outranks the exit code: run_desktop_shell looks at exit_code() only when no
    // restart was asked for.
    restart_ = true;
    request_exit();
  }
  void run_on_main(std::function<void()> fn) override { post_to_main(std::move(fn)); }

  GtkWindow* window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* view() const { return view_; }

 private:
  // Answers one request for the program's scheme from the asset table. An address outside kOrigin,
  // an unknown path and data that does not decompress all end as the same not-found error.
  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    const Asset* asset =
        uri.starts_with(std::string(kOrigin) + "/") ? find_asset(self->options_.assets, path) : nullptr;
    std::string bytes = asset ? decompress_asset(*asset) : std::string();
    // decompress_asset reports failure as an empty string, so empty bytes mean failure only if the
    // recorded size is not 0.
    if (asset == nullptr || (bytes.empty() && asset->size != 0)) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file: %s", std::string(path).c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gsize size = bytes.size();
    // The bytes change owner instead of being copied again: GBytes points into the heap string,
    // and free_from_c frees it with the last reference. The size is taken beforehand because bytes
    // is moved from here.
    auto* owned = hand_to_c<std::string>(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              free_from_c<std::string>, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    // The stream holds its own reference to the body, just as the response later holds one to the
    // stream.
    g_bytes_unref(body);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    const std::string mime(asset->mime);
    // The content type is set without parameters, while the header carries the full text:
    // "text/html; charset=utf-8" becomes "text/html" here. Without a semicolon find gives npos and
    // the whole text is kept.
    webkit_uri_scheme_response_set_content_type(response, mime.substr(0, mime.find(';')).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", self->csp().c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // Built on first use and then reused for each response. It needs no lock as long as it is called
  // only from serve_asset, on the main thread.
  const std::string& csp() {
    if (csp_.empty()) csp_ = content_security_policy(kOrigin);
    return csp_;
  }

  // Receives one message from the bridge script. TRUE tells WebKit that the reply is taken care
  // of, even if the answer comes after this returns; PendingReply holds the reference that allows
  // this.
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    // The key is tested before the command is read. A missing key reads as empty and fails on its
    // length, 0 against 20.
    if (!jsc_value_is_object(message) || !same_key(string_property(message, "key"), self->key_)) {
      webkit_script_message_reply_return_error_message(reply, "bridge request refused");
      return TRUE;
    }
    std::string command = string_property(message, "command");
    std::string args = string_property(message, "args");
    BridgeReply answer = PendingReply::make(reply, jsc_value_get_context(message));
    // Dialogs are answered here because they need the window and the main thread; other commands
    // go to the handler given to run_desktop_shell.
    if (is_dialog_command(command)) {
      self->show_dialog(command, args, std::move(answer));
    } else {
      self->handler_(std::move(command), std::move(args), std::move(answer));
    }
    return TRUE;
  }

  // What on_dialog_response needs after show_dialog has returned and its locals are gone.
  struct DialogState {
    BridgeReply answer;
    bool multiple;
  };

  // Shows a file chooser and returns without waiting; the answer is sent from on_dialog_response.
  // A request that does not parse is rejected at once with the error text.
  void show_dialog(const std::string& command, const std::string& args, BridgeReply answer) {
    auto request = parse_dialog_request(command, args);
    if (!request) {
      answer(false, js_string(request.error()));
      return;
    }
    const GtkFileChooserAction action = request->save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* fallback_title = request->save ? "Save" : request->directory ? "Choose a folder" : "Open";
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        request->title.empty() ? fallback_title : request->title.c_str(), window(), action, nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, request->multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, request->save);
    for (const DialogFilter& f : request->filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        // Patterns are case-sensitive, so pdf is added as *.pdf and *.PDF. An extension that is
        // already the same in upper case is added once.
        gchar* upper = g_ascii_strup(ext.c_str(), -1);
        if (ext != upper) gtk_file_filter_add_pattern(filter, (std::string("*.") + upper).c_str());
        g_free(upper);
      }
      gtk_file_chooser_add_filter(fc, filter);  // takes the filter
    }
    if (!request->default_path.empty()) {
      const std::filesystem::path p(request->default_path);
      std::error_code ec;
      // An existing folder is simply opened. Otherwise, when saving, /data/report.pdf opens /data
      // and proposes report.pdf; when opening, that file is selected. The error_code form makes an
      // unreadable path count as no folder instead of throwing.
      if (std::filesystem::is_directory(p, ec)) {
        gtk_file_chooser_set_current_folder(fc, p.c_str());
      } else if (request->save) {
        if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(fc, p.filename().c_str());
      } else {
        gtk_file_chooser_set_filename(fc, p.c_str());
      }
    }
    auto* state = hand_to_c<DialogState>(std::move(answer), request->multiple);  // freed in on_dialog_response
    g_signal_connect(chooser, "response", G_CALLBACK(&GtkShell::on_dialog_response), state);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  // Adopts the state first, so that it is freed however the function ends. Cancelling is not a
  // rejection: it answers ok with an empty list of paths.
  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogState> state(static_cast<DialogState*>(data));
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* f = files; f != nullptr; f = f->next) paths.emplace_back(static_cast<const char*>(f->data));
      // Both the list and the strings in it belong to the caller; the paths were copied above.
      g_slist_free_full(files, g_free);
    }
    state->answer(true, dialog_answer_json(paths, state->multiple));
    // Drops the reference from gtk_file_chooser_native_new. Nothing else owns a native dialog, so
    // it has to live until this response.
    g_object_unref(dialog);
  }

  // The window shows the program's own page only: other addresses are not
  // opened in it, and no new windows are made.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkShell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // With the built-in page the prefix ends in a slash, so a host that merely begins with
      // "app", such as "apple", does not match.
      if (!uri.starts_with(self->allowed_prefix_)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    // FALSE leaves the decision to WebKit's default handling, for permitted navigations as well as
    // for responses.
    return FALSE;
  }

  static gboolean on_close(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkShell*>(data)->request_exit();
    return TRUE;  // the window goes after the exit routine
  }

  DesktopShellOptions options_;
  BridgeHandler handler_;
  std::string key_;
  std::string script_;
  std::string page_url_;
  std::string allowed_prefix_;
  std::string csp_;
  // Atomic, as a request may be stored on one thread and read on the main one after the loop has
  // ended.
  std::atomic<bool> restart_{false};
  std::atomic<int> exit_code_{0};
  guint signal_source_ = 0;
  GMainLoop* loop_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
};

// WebKit's helper processes end a moment after the window is gone, and are
// reaped by this image's own watches. Waiting (bounded) until no child is
// left keeps a restarted image from inheriting them as zombies it knows
// nothing of. WNOWAIT only looks: the reaping stays with their watchers.
void let_children_end(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    siginfo_t info{};
    // ECHILD means that no child is left, running or ended. Any other result leads to another look
    // until the limit has passed.
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD) return;
    if (std::chrono::steady_clock::now() >= until) return;
    // The child watches run from this loop, so pending events must be handled here for the reaping
    // to happen. FALSE keeps the call from blocking past the limit.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Comes back only if exec_self does, and then with the failure code; its returned text is printed
// as the reason.
int start_again() {
  std::vector<std::string> args = own_command_line();
  if (args.empty()) {
    std::fputs("failed to restart: cannot read the command line\n", stderr);
    return kExitStartFailed;
  }
  args.erase(args.begin());  // exec_self names the program itself
  std::fprintf(stderr, "failed to restart: %s\n", exec_self(args).c_str());
  return kExitStartFailed;
}

}  // namespace

// Null for another kind of DesktopShell and once close() has destroyed the window. The pointer is
// borrowed, so callers must not free it.
GtkWindow* desktop_window(DesktopShell& shell) {
  auto* gtk = dynamic_cast<GtkShell*>(&shell);
  return gtk ? gtk->window() : nullptr;
}

WebKitWebView* desktop_web_view(DesktopShell& shell) {
  auto* gtk = dynamic_cast<GtkShell*>(&shell);
  return gtk ? gtk->view() : nullptr;
}

// Runs the desktop program from start to end and returns its exit code. setup runs before the page
// loads, on_exit after the loop ends but while the window still exists; either may be empty, and
// on_exit is skipped when the start fails. After a restart request it returns only if starting
// again failed.
int run_desktop_shell(const DesktopShellOptions& options, BridgeHandler handler,
                      std::function<void(DesktopShell&)> setup, std::function<void()> on_exit) {
  GtkShell shell(options, std::move(handler));
  std::string reason;
  if (!shell.make_context(reason)) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", reason.c_str());
    return kExitContextFailed;
  }
  if (!shell.build(reason)) {
    std::fprintf(stderr, "failed to start: %s\n", reason.c_str());
    return kExitStartFailed;
  }
  if (setup) setup(shell);
  shell.load_page();
  shell.run();
  if (on_exit) on_exit();
  const bool restart = shell.restart_requested();
  shell.close();
  if (!restart) return shell.exit_code();
  // Comes after close(), since the helper processes end only once the window is gone. It holds up
  // the restart for about two seconds at most.
  let_children_end(std::chrono::seconds(2));
  return start_again();
}

}  // namespace dv::platform
