/*
 * Checks where open_keychain puts its items when the environment offers no working session bus.
 * The tests set the XDG, HOME and D-Bus variables through ScopedEnv, since those decide both the
 * configuration folder and the bus that is tried. Unix sockets that nobody serves play a bus that
 * hangs, and a short probe timeout keeps those cases brief. The environment belongs to the whole
 * process, so each change is undone when its scope ends.
 */
#include "dv/platform/keychain_open.h"
#include "dv/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "dv/core/uuid.h"
#include "dv/platform/keychain_secret_service.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

using dv::test_support::TempDir;

// Sets environment variables for one test and puts the former values back.
class ScopedEnv {
 public:
  // A null value removes the variable for the scope, which differs from setting it to an empty
  // text.
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      const char* old = std::getenv(name);
      // The old value is copied before the change, because the pointer from getenv may not survive
      // setenv. If a name is listed twice, emplace keeps the first saved value, the true former
      // one.
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  // A copy would restore the same variables a second time, perhaps after a later scope had changed
  // them.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    // A variable that did not exist before is removed again and not left behind empty.
    for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A socket that takes connections into its queue and never answers them:
// a session bus that hangs.
class SilentSocket {
 public:
  // Nothing here calls accept. The kernel completes connections to a listening socket by itself,
  // so a client connects and then waits for a reply.
  explicit SilentSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left alone, so the path stays terminated; a path
    // too long for the field would be cut.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A constructor cannot return a failure, so the test must ask here that socket, bind and listen
  // worked before it relies on the silence.
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

TEST(OpenKeychain, ConfigurationFolderFollowsTheXdgRules) {
  {
    ScopedEnv env{{"XDG_CONFIG_HOME", "/srv/conf"}, {"HOME", "/home/lab"}};
    EXPECT_EQ(user_config_home(), fs::path("/srv/conf"));
    EXPECT_EQ(default_keychain_options().file_store_root, fs::path("/srv/conf"));
  }
  {
    // The variable has to hold an absolute path; a relative one is passed over and HOME is used.
    ScopedEnv env{{"XDG_CONFIG_HOME", "relative/conf"}, {"HOME", "/home/lab"}};
    EXPECT_EQ(user_config_home(), fs::path("/home/lab/.config"));
  }
  {
    ScopedEnv env{{"XDG_CONFIG_HOME", nullptr}, {"HOME", "/home/lab"}};
    EXPECT_EQ(user_config_home(), fs::path("/home/lab/.config"));
  }
  {
    // No HOME: the password database still knows the user's home folder.
    ScopedEnv env{{"XDG_CONFIG_HOME", nullptr}, {"HOME", nullptr}};
    auto home = user_config_home();
    // The lookup may find no home folder on some machines, so the name is checked only when there
    // is a result.
    if (home) {
      EXPECT_EQ(home->filename(), ".config");
    }
  }
}

// Without a usable session bus the file store is chosen at once; none of
// these cases may hang or start a bus.
TEST(OpenKeychain, WithoutASessionBusTheFileStoreIsChosen) {
  TempDir tmp;
  const fs::path runtime = tmp.path / "run";
  fs::create_directories(runtime);
  // The cases below hold plain pointers into these strings, so the strings need names that live as
  // long as the loop.
  const std::string runtime_s = runtime.string();
  const std::string silent_address = "unix:path=" + (tmp.path / "silent").string();
  SilentSocket silent(tmp.path / "silent");
  ASSERT_TRUE(silent.ok());
  // Named bus inside the runtime folder, so it is found through XDG_RUNTIME_DIR alone, without an
  // address.
  SilentSocket silent_runtime_bus(runtime / "bus");
  ASSERT_TRUE(silent_runtime_bus.ok());
  const fs::path empty_runtime = tmp.path / "empty-run";
  fs::create_directories(empty_runtime);
  const std::string empty_runtime_s = empty_runtime.string();

  struct Case {
    const char* what;
    const char* address;
    const char* runtime_dir;
  };
  const Case cases[] = {
      {"no address, no runtime folder", nullptr, nullptr},
      {"no address, no bus in the runtime folder", nullptr, empty_runtime_s.c_str()},
      {"an address pointing nowhere", "unix:path=/nonexistent/dv-bus", nullptr},
      {"an address that would launch a bus", "autolaunch:", nullptr},
      {"a malformed address", "not-an-address", nullptr},
      {"a bus that never answers", silent_address.c_str(), nullptr},
      {"a runtime bus that never answers", nullptr, runtime_s.c_str()},
  };
  KeychainOptions options;
  options.file_store_root = tmp.path / "config";
  // Limits the wait for the two silent buses, which would otherwise decide how long the test
  // takes.
  options.probe_timeout = std::chrono::milliseconds(300);
  for (const auto& c : cases) {
    // Built anew for each case, so the former values are back before the next case sets its own.
    ScopedEnv env{{"DBUS_SESSION_BUS_ADDRESS", c.address}, {"XDG_RUNTIME_DIR", c.runtime_dir}};
    EXPECT_FALSE(secret_service_available(options.probe_timeout)) << c.what;
    auto kc = open_keychain(options);
    // The description starts with "file " and names the item's path, which shows the chosen store
    // without writing an item.
    EXPECT_EQ(kc->describe({"in.dunmara.veyl", "teskora-secrets-v1"}),
              "file " + (tmp.path / "config" / "in.dunmara.veyl" / "teskora-secrets-v1").string())
        << c.what;
  }
}

}  // namespace
}  // namespace dv::platform
