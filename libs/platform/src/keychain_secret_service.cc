/*
 * Keeps key store items in the desktop's Secret Service through libsecret, and tells whether that
 * service can be reached. An item is addressed by its service and account, which are checked, put
 * into a GLib hash table and matched under one fixed schema; lookups, adds and updates share that
 * path and turn a libsecret error into a KeychainError. The availability check goes round
 * libsecret: it opens its own D-Bus connection, asks the bus about the service's name within a
 * time limit and closes everything before it returns.
 */
#include "dv/platform/keychain_secret_service.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "dv/core/app_identifier.h"

namespace dv::platform {
namespace {

constexpr char kContentType[] = "application/octet-stream";

// The schema holds a raw pointer into name, so both are static and name is built first. The zeroed
// attribute slots after the second end the list. With SECRET_SCHEMA_NONE the schema's name takes
// part in matching, so items stored under one name are not found under another.
const SecretSchema* item_schema() {
  static const std::string name = std::string(kAppIdentifier) + ".GenericPassword";
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The item's attributes; the strings must outlive the table.
class Attributes {
 public:
  // The table has no destroy functions: it borrows the string buffers and frees none of them.
  // service_ and account_ are declared before table_, so they are in place when their pointers go
  // in.
  Attributes(std::string service, std::string account)
      : service_(std::move(service)), account_(std::move(account)), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
    g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
  }
  // A copy would release one table twice and point into another object's strings. This also rules
  // out moves, which is why attributes() returns a unique_ptr.
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  ~Attributes() { g_hash_table_unref(table_); }
  GHashTable* get() const { return table_; }

 private:
  std::string service_, account_;
  GHashTable* table_;
};

// D-Bus carries attribute values as UTF-8 text without NUL bytes.
bool valid_attribute(std::string_view s) {
  // The values travel as C strings, so a NUL would cut one short: "a\0b" would be looked up as "a"
  // and could match another item.
  return !s.empty() && s.find('\0') == std::string_view::npos &&
         g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// Takes ownership of error, which may be null; the message is copied before the error is freed.
KeychainError service_failure(GError* error) {
  KeychainError e{kStatusNotAvailable, std::string("secret service: ") + (error ? error->message : "unknown error")};
  if (error) g_error_free(error);
  return e;
}

class SecretServiceKeychain final : public Keychain {
 public:
  KeychainResult<SecureBytes> copy_matching(const ItemKey& key) override {
    auto attrs = DV_TRY(attributes(key));
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(item_schema(), attrs->get(), nullptr, &error);
    // The error is looked at first because a null value alone only means that nothing matched.
    if (error) return std::unexpected(service_failure(error));
    if (!value) return std::unexpected(KeychainError::of(kStatusItemNotFound));
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    // The bytes belong to value, so they are copied out before it is released.
    SecureBytes data(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + size);
    secret_value_unref(value);  // libsecret keeps secrets in memory it clears on release
    return data;
  }

  KeychainResult<void> add(const ItemKey& key, std::span<const std::uint8_t> data) override {
    auto attrs = DV_TRY(attributes(key));
    // store() would replace a matching item, so this check is what makes add refuse a duplicate.
    if (DV_TRY(exists(*attrs))) return std::unexpected(KeychainError::of(kStatusDuplicateItem));
    return store(key, *attrs, data);
  }

  KeychainResult<void> update(const ItemKey& key, std::span<const std::uint8_t> data) override {
    auto attrs = DV_TRY(attributes(key));
    if (!DV_TRY(exists(*attrs))) return std::unexpected(KeychainError::of(kStatusItemNotFound));
    // Storing under the same attributes replaces the item's secret.
    return store(key, *attrs, data);
  }

  std::string describe(const ItemKey&) const override { return "secret service"; }

 private:
  static KeychainResult<std::unique_ptr<Attributes>> attributes(const ItemKey& key) {
    if (!valid_attribute(key.service) || !valid_attribute(key.account)) {
      return std::unexpected(KeychainError::of(kStatusParam));
    }
    return std::make_unique<Attributes>(std::string(key.service), std::string(key.account));
  }

  // Looked up rather than searched: a search builds item proxies that
  // libsecret does not fully release.
  static KeychainResult<bool> exists(const Attributes& attrs) {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(item_schema(), attrs.get(), nullptr, &error);
    if (error) return std::unexpected(service_failure(error));
    if (!value) return false;
    secret_value_unref(value);
    return true;
  }

  static KeychainResult<void> store(const ItemKey& key, const Attributes& attrs, std::span<const std::uint8_t> data) {
    // The label is for people browsing their keyring; lookups go by the attributes. Service "svc"
    // and account "main" give "svc main".
    std::string label = std::string(key.service) + " " + std::string(key.account);
    // secret_value_new copies the bytes into memory that is cleared on release.
    SecretValue* value =
        secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), kContentType);
    GError* error = nullptr;
    secret_password_storev_binary_sync(item_schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                       nullptr, &error);
    secret_value_unref(value);
    if (error) return std::unexpected(service_failure(error));
    return {};
  }
};

// The session bus's address as GLib would find it, but never one that makes
// GLib launch a bus of its own.
std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    std::string_view a = env;
    // The variable can list several addresses, so the whole text is searched. Once set, it decides
    // alone: after a refusal here XDG_RUNTIME_DIR is not tried.
    if (a.find("autolaunch:") != std::string_view::npos || a.find("disabled:") != std::string_view::npos) {
      return std::nullopt;
    }
    return std::string(a);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::string socket = std::string(runtime) + "/bus";
    struct stat st{};
    if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      // Some characters, such as a comma, have a meaning in a D-Bus address and must be escaped in
      // the path. A plain /run/user/1000/bus stays as it is and gives
      // "unix:path=/run/user/1000/bus".
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  return std::nullopt;
}

// The probe's asynchronous steps report here; it lives on the probing
// thread's stack until both callbacks have run.
struct Probe {
  GDBusConnection* connection = nullptr;
  GVariant* reply = nullptr;
  bool connected = false;
  bool answered = false;
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
  probe->connected = true;
}

void on_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  probe->answered = true;
}

gboolean on_timeout(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::unique_ptr<Keychain> make_secret_service_keychain() { return std::make_unique<SecretServiceKeychain>(); }

bool secret_service_available(std::chrono::milliseconds timeout, ProbeMode mode) {
  auto address = session_bus_address();
  if (!address) return false;

  // A private context: the probe neither needs nor disturbs any main loop.
  GMainContext* context = g_main_context_new();
  // GLib delivers asynchronous results to the context that is the thread's default when the call
  // starts. Without this push the callbacks would go to another context, and the loops below,
  // which run only this one, would not see them.
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  // One timer covers both steps. With a timeout of 2000 ms and a connection made after 1500, about
  // 500 ms remain for the bus to answer. Firing cancels the pending step, whose callback still
  // runs but leaves a null connection or reply, so the result is false.
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
  g_source_set_callback(timer, on_timeout, cancellable, nullptr);
  g_source_attach(timer, context);

  Probe probe;
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancellable, on_connected, &probe);
  while (!probe.connected) g_main_context_iteration(context, TRUE);

  gboolean owned = FALSE;
  if (probe.connection) {
    const bool start = mode == ProbeMode::StartIfActivatable;
    // StartServiceByName answers once the service holds its name (started
    // now or running already) and fails when the bus cannot start one.
    GVariant* args = start ? g_variant_new("(su)", "org.freedesktop.secrets", 0u)
                           : g_variant_new("(s)", "org.freedesktop.secrets");
    g_dbus_connection_call(probe.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           start ? "StartServiceByName" : "NameHasOwner", args,
                           start ? G_VARIANT_TYPE("(u)") : G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<gint>(timeout.count()), cancellable, on_answered, &probe);
    while (!probe.answered) g_main_context_iteration(context, TRUE);
    if (probe.reply) {
      if (start) {
        owned = TRUE;
      } else {
        g_variant_get(probe.reply, "(b)", &owned);
      }
      g_variant_unref(probe.reply);
    }
    g_dbus_connection_close_sync(probe.connection, nullptr, nullptr);
    g_object_unref(probe.connection);
  }

  // The timer's callback holds a bare pointer to cancellable, so the timer is destroyed before
  // that reference is dropped.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  // Runs whatever is still queued on the private context, without blocking, before the context is
  // released.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return owned;
}

}  // namespace dv::platform
