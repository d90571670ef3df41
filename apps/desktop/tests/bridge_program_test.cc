// The whole command surface under hostile calls, end to end: the built
// program, started headless on a lab with a user of every role, is called
// for every row of the command table (its argument keys and their readers
// come from the table itself, so a new command is walked without a change
// here) with wrong types, bad values, foreign and locked sessions, then by
// every role, then with paths that are no plain file of the user's. Every
// refusal is a clear error record or argument error, nothing is written by
// a refused call, no call hangs and the program stays up.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "dv/core/json/reader.h"
#include "dv/desktop/app_info.h"
#include "dv/desktop/command_table.h"
#include "dv/platform/keychain_file.h"
#include "dv/storage/database.h"
#include "dv/storage/secret_store.h"
#include "dv/storage/snapshot.h"
#include "program_fixture.h"

namespace dv::desktop {
namespace {

using namespace testing;

// A fresh id that names no record of the lab.
constexpr std::string_view kNoSuchId = "01890a5d-ac96-7b2e-8f3a-4b5c6d7e8f90";

std::string json_text(std::string_view text) { return json::to_string(json::Value(text)); }

// A payload written member by member, each value as raw JSON text, so that a
// case can carry text that is no valid JSON at all.
using Members = std::vector<std::pair<std::string, std::string>>;
std::string object_text(const Members& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ",";
    out += json_text(key) + ":" + value;
  }
  return out + "}";
}

// The JSON kinds a key is tried with; those its reader refuses are the
// wrong types of that key, the first it accepts is its ordinary value.
std::vector<std::string> candidate_values(const fs::path& nowhere) {
  const std::string id = json_text(kNoSuchId);
  return {
      json_text(nowhere.string()),  // a text; a path that can be neither read nor written
      id,
      "1",
      "1.5",
      "true",
      "[" + id + ",1]",
      "[" + json_text("x") + "]",
      "[" + id + "]",
      "[[" + id + ",1]]",
      "{}",
      "null",
      "-1",
      "[]",
  };
}

struct Key {
  std::string name;
  std::function<std::optional<std::string>(const json::Value&)> refusal;
  std::optional<std::string> ordinary{};  // a value the reader accepts; none when it accepts no candidate
  std::vector<std::string> wrong{};       // candidates the reader refuses
  bool is_text = false;                 // accepts any string
  bool is_id = false;                   // a UUID
  bool is_number = false;               // accepts 1
  std::optional<std::string> variant{};   // one accepted name of a closed set of texts
};

struct Command {
  std::string name;
  std::vector<Key> keys;
  bool has_token() const { return !keys.empty() && keys.front().name == "token"; }
  const Key* key(std::string_view k) const {
    for (const auto& key : keys) {
      if (key.name == k) return &key;
    }
    return nullptr;
  }
};

const Command* find_command(const std::vector<Command>& commands, std::string_view name) {
  auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == name; });
  return it == commands.end() ? nullptr : &*it;
}

bool accepts(const Key& k, const std::string& value_text) {
  auto v = json::parse(value_text);
  return v && !k.refusal(*v);
}

// Arguments whose candidates above miss an ordinary value: records whose
// reader refuses an empty object get a filled one, and the signature a text
// that decodes (its decoding comes before the session check).
// Each names no record that exists, so the command refuses it after its
// session and permission checks.
const std::string kNoSuch = "\"" + std::string(kNoSuchId) + "\"";
const std::map<std::string, std::string, std::less<>> kSamples = {
    {"save_user.input",
     R"({"username":"nobody","display_name":"Nobody","roles":["reception"],"active":true,"qualification":"",)"
     R"("registration_no":"","password":"nobody pass 1"})"},
    {"save_patient.input",
     R"({"name":"Nobody","sex":"male","age":{"years":40,"months":0,"days":0},"phone":"","address":""})"},
    {"create_order.input", R"({"patient_id":)" + kNoSuch + R"(,"department":"","notes":"","items":[{"kind":"test","id":)" +
                               kNoSuch + R"(}],"discount":0})"},
    {"save_results.input", R"({"order_id":)" + kNoSuch +
                               R"(,"version":1,"entries":[],"tests":[],"technician_note":"","submit":false})"},
    {"save_package.input", R"({"code":"NOPKG","name":"No package","price":100,"gst_rate_bp":0,"active":true,)"
                           R"("test_ids":[)" + kNoSuch + "]}"},
    {"save_test.input",
     R"({"test":{"code":"NOTEST","name":"No test","category":"Biochemistry","sample_type":"Serum","method":"",)"
     R"("price":100,"gst_rate_bp":0,"tat_minutes":60,"sort_order":0,"active":true},"parameters":[{"name":"No test",)"
     R"("unit":"mg/dL","result_kind":{"kind":"numeric","decimals":1},"normal_text":"","remarks":"","ranges":[]}]})"},
    {"analytics.query", R"({"from_day":"2026-03-01","to_day":"2026-03-02"})"},
    {"set_signature_b64.png_b64", R"("iVBORw0KGgo=")"},
    {"save_analyzer.input", R"({"name":"No analyzer","profile":"{}","transport":"{\"kind\":\"tcp_listen\",)"
                            R"(\"bind\":\"127.0.0.1\",\"port\":1,\"allowed_peers\":[]}","active":false})"},
    {"save_qc_material.input", R"({"parameter_id":)" + kNoSuch +
                                   R"(,"name":"No material","level":"Normal","lot":"","mean":100,"sd":10,"active":true})"},
};

std::vector<Command> walk_table(const fs::path& nowhere) {
  std::vector<Command> out;
  for (const CommandRow& row : command_table().rows()) {
    Command c{std::string(row.name), {}};
    for (const ArgSpec& spec : row.args) {
      Key k{.name = std::string(spec.key), .refusal = spec.refusal};
      for (const std::string& value : candidate_values(nowhere)) {
        if (!accepts(k, value)) {
          k.wrong.push_back(value);
        } else if (!k.ordinary && value != "null") {
          k.ordinary = value;
        }
      }
      k.is_text = accepts(k, json_text("'; DROP TABLE x; --"));
      k.is_id = accepts(k, json_text(kNoSuchId)) && !k.is_text;
      k.is_number = accepts(k, "1");
      if (!k.ordinary) {
        // A closed set of texts names its members in the refusal.
        auto why = k.refusal(json::Value("no_such_variant"));
        std::smatch m;
        if (why && std::regex_search(*why, m, std::regex("unknown variant `no_such_variant`, expected one of `([^`]+)`"))) {
          k.variant = json_text(m[1].str());
          k.ordinary = k.variant;
        }
      }
      if (auto sample = kSamples.find(c.name + "." + k.name); sample != kSamples.end()) {
        k.ordinary = sample->second;
      }
      c.keys.push_back(std::move(k));
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Counts of the two append-only journals, read on a connection of our own.
struct Journal {
  std::int64_t changes = 0;
  std::int64_t audit = 0;
  bool operator==(const Journal&) const = default;
};

class Lab {
 public:
  explicit Lab(fs::path root) : root_(std::move(root)) {}

  fs::path data() const { return root_ / "data" / std::string(kAppIdentifier); }
  fs::path database() const { return data() / "corvane.db"; }

  Journal journal() {
    if (!reader_) {
      storage::KeychainSecretStore secrets(std::string(kAppIdentifier),
                                           std::make_unique<platform::FileKeychain>(root_ / "config"));
      auto key = secrets.get_or_create_secret(storage::kDatabaseKeySecret).value();
      std::array<std::uint8_t, 32> k{};
      std::copy(key.begin(), key.end(), k.begin());
      reader_.emplace(storage::open_database_read_only(database(), k).value());
    }
    auto st = reader_->prepare("SELECT (SELECT count(*) FROM change_log), (SELECT count(*) FROM audit_log)").value();
    EXPECT_TRUE(st.step().value());
    return {st.get_int(0).value(), st.get_int(1).value()};
  }

  bool database_whole() {
    reader_.reset();
    journal();
    return storage::check_integrity(*reader_).has_value();
  }

 private:
  fs::path root_;
  std::optional<db::Connection> reader_;
};

// One user of the lab: the roles ticked (the first is the primary role),
// the account's id and an open session.
struct Person {
  std::string username;
  std::vector<std::string> roles;
  std::string id{};
  std::string token{};
  bool owner = false;
};

const std::string kOwnerPassword = "owner pass 1";
const std::string kStaffPassword = "staff pass 1";

class BridgeProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("dv-bridge-test-" + std::to_string(::getpid())));
    fs::remove_all(*root_);
    fs::create_directories(*root_ / "out");
    std::ofstream(*root_ / "out" / "plain-file") << "not a folder\n";
    program_ = new Program(*root_);
    program_->await_url();
    lab_ = new Lab(*root_);
    people_ = new std::vector<Person>{
        {.username = "rao", .roles = {"admin"}, .owner = true},
        {.username = "second_admin", .roles = {"admin"}},
        {.username = "patho", .roles = {"pathologist"}},
        {.username = "tech", .roles = {"technician"}},
        {.username = "desk", .roles = {"reception"}},
        {.username = "patho_desk", .roles = {"pathologist", "reception"}},
        {.username = "tech_desk", .roles = {"technician", "reception"}},
        {.username = "patho_tech", .roles = {"pathologist", "technician"}},
    };
    auto setup = program_->call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                                         R"("username":"rao","password":")" + kOwnerPassword +
                                             R"(","backup_password":"backup pass 1"}})");
    ASSERT_EQ(setup.status, 200) << setup.body;
    ASSERT_EQ(signed_in(people_->front()), "");
  }

  // Signs the person in anew (a session of earlier may have idled into
  // the lock), adding the account first if it is not there yet: the
  // password hashing is slow enough to add only the accounts a test needs.
  static std::string signed_in(Person& p) {
    if (p.id.empty() && !p.owner) {
      if (auto refused = add_user(p); !refused.empty()) return refused;
    }
    p.token = sign_in(p);
    if (p.token.empty()) return p.username + " cannot sign in";
    if (p.id.empty()) {
      auto me = program_->call("me", token_member(p.token) + "}");
      p.id = json::parse(me.body).value().find("user")->find("id")->as_string();
    }
    return "";
  }

  static void TearDownTestSuite() {
    delete lab_;
    if (program_) program_->terminate();
    delete program_;
    delete people_;
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
  }

  static std::string token_member(const std::string& token) { return R"({"token":)" + json_text(token); }

  // Adds the account by the owner; the refusal, or "".
  static std::string add_user(const Person& p) {
    std::string roles;
    for (const auto& r : p.roles) roles += (roles.empty() ? "" : ",") + json_text(r);
    auto saved = program_->call(
        "save_user", token_member(people_->front().token) + R"(,"id":null,"input":{"username":)" +
                         json_text(p.username) + R"(,"display_name":"Staff","roles":[)" + roles +
                         R"(],"active":true,"qualification":"","registration_no":"","password":)" +
                         json_text(kStaffPassword) + "}}");
    return saved.status == 200 ? "" : saved.body;
  }

  static std::string sign_in(const Person& p) {
    auto login = program_->call("login", R"({"username":)" + json_text(p.username) + R"(,"password":)" +
                                             json_text(p.owner ? kOwnerPassword : kStaffPassword) + "}");
    if (login.status != 200) return {};
    return json::parse(login.body).value().find("token")->as_string();
  }

  static Person& person(std::string_view username) {
    return *std::find_if(people_->begin(), people_->end(), [&](const Person& p) { return p.username == username; });
  }

  // The command's payload with its ordinary values, then the changes.
  static Members ordinary(const Command& c, const std::string& token, const Members& changes = {}) {
    Members out;
    for (const Key& k : c.keys) {
      std::string value = k.name == "token" ? json_text(token) : k.ordinary.value_or("null");
      out.emplace_back(k.name, value);
    }
    for (const auto& [key, value] : changes) {
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.first == key; });
      if (it == out.end()) {
        out.emplace_back(key, value);
      } else if (value.empty()) {
        out.erase(it);
      } else {
        it->second = value;
      }
    }
    return out;
  }

  // Well within the client's own limit: a command that waits on a FIFO or a
  // device would never answer. Ten megabytes sent side by side may take
  // longer than that on a busy machine, and hold no path.
  static dv::testing::HttpResponse call(const std::string& command, const std::string& body, int timeout_s = 30) {
    dv::testing::HttpRequest req = dv::testing::request(
        "POST", "/ipc/" + command, {{"X-Bridge-Key", program_->key}, {"Content-Type", "application/json"}}, body);
    return dv::testing::http_send(program_->port, req, timeout_s);
  }

  static inline fs::path* root_ = nullptr;
  static inline Program* program_ = nullptr;
  static inline Lab* lab_ = nullptr;
  static inline std::vector<Person>* people_ = nullptr;
};

// How a refusal must look: the frame's plain text for a payload it cannot
// read, or an error record whose code is not internal. Answers the fault,
// or "" for a sound answer. A success is a fault unless the case allows it.
std::string fault_of(const dv::testing::HttpResponse& r, const std::string& command, bool may_succeed,
                     const std::optional<std::string>& refused_key = std::nullopt) {
  if (r.status == 0) return "no answer";
  if (r.status == 200) return may_succeed ? "" : "accepted: " + r.body.substr(0, 200);
  if (r.status != 400) return "status " + std::to_string(r.status) + ": " + r.body.substr(0, 200);
  auto v = json::parse(r.body);
  if (!v) return "not JSON: " + r.body.substr(0, 200);
  if (v->is_string()) {
    const std::string& text = v->as_string();
    if (refused_key) {
      const std::string head = "invalid args `" + *refused_key + "` for command `" + command + "`: ";
      return text.starts_with(head) && text.size() > head.size() ? "" : "not refused as " + *refused_key + ": " + text;
    }
    if (text.starts_with("invalid args `") || text.starts_with("invalid JSON for command `" + command + "`: ")) return "";
    return "unclear refusal: " + text;
  }
  if (refused_key) return "not refused as " + *refused_key + ": " + r.body.substr(0, 200);
  const json::Value* code = v->find("code");
  const json::Value* message = v->find("message");
  if (!v->is_object() || v->as_object().size() != 2 || !code || !message || !code->is_string() ||
      !message->is_string() || message->as_string().empty()) {
    return "not an error record: " + r.body.substr(0, 200);
  }
  if (code->as_string() == "internal") return "internal: " + message->as_string();
  return "";
}

// Commands that answer no bridge call as the others do: the restart ends
// the program, and the page print waits on a window the headless program
// does not have.
bool walked(const Command& c) { return c.name != "restart_app" && c.name != "print_page"; }

// Printing and the PDF file answer every failure as Internal: there is no
// user-facing rule they could break, only the printer or the window. A
// backup file that cannot be opened is an I/O error, which the backup
// errors answer as Internal too.
bool internal_by_nature(std::string_view command, std::string_view body) {
  if (command == "print_to" || command == "save_pdf" || command == "list_printers") {
    return body.starts_with(R"({"code":"internal",)");
  }
  return (command == "inspect_backup" || command == "test_backup" || command == "stage_restore" ||
          command == "restore_fresh") &&
         body.starts_with(R"({"code":"internal","message":"io: )");
}

// Refusals that still add to the audit trail, each by its own rule, and
// nothing else: a wrong password at unlock and a wrong reset code are
// recorded; a restore test is recorded whether the file opened or not; the
// backup on this computer is made, and recorded, before the copy to the
// folder the user picked is tried.
const std::set<std::string, std::less<>> kRefusalsRecorded = {"unlock", "reset_admin", "test_backup", "run_backup"};

constexpr int kLongTextSeconds = 180;

TEST_F(BridgeProgram, EveryCommandRefusesHostileCallsAndWritesNothing) {
  const fs::path nowhere = *root_ / "out" / "plain-file" / "x";
  const auto commands = walk_table(nowhere);

  const std::string ten_mb = json_text(std::string(10u << 20, 'a'));
  const std::string deep = std::string(128, '[') + std::string(128, ']');  // 129 levels in the payload
  const std::vector<std::string> hostile_texts = {
      json_text(std::string("a\0b", 3)), R"("\ud800")", "\"\xed\xa0\x80\"", R"("\u202Eabc\u200F")",
      json_text("'; DROP TABLE x; --"),
  };
  const std::vector<std::string> hostile_numbers = {"NaN", "Infinity", "-Infinity", "1e400", "-1e400",
                                                    "9223372036854775808", "-9223372036854775809"};
  const std::vector<std::string> bad_ids = {json_text("not-a-uuid"), json_text(std::string(kNoSuchId).substr(1)),
                                            json_text(std::string(kNoSuchId) + "0"), json_text(""),
                                            json_text(std::string(kNoSuchId).replace(0, 1, "g"))};

  // An admin of its own: wrong passwords sent to unlock and the password
  // changes may lock its name out. And a locked session.
  Person own_admin{.username = "hostile_admin", .roles = {"admin"}};
  ASSERT_EQ(add_user(own_admin), "");
  const std::string admin = sign_in(own_admin);
  std::string locked = sign_in(own_admin);
  ASSERT_EQ(signed_in(person("tech")), "");
  const std::string other = person("tech").token;
  ASSERT_EQ(call("lock", token_member(locked) + "}").body, "null");

  struct Case {
    std::string command;
    std::string what;
    std::string body;
    std::optional<std::string> refused_key{};  // the frame refuses this key
    bool may_succeed = false;                  // the value is one the command accepts
    std::optional<std::string> expect{};       // the exact answer
  };
  // lock and logout of a session that is gone are done already; seed_demo
  // refuses everyone.
  auto idempotent = [](std::string_view command) { return command == "lock" || command == "logout"; };
  auto no_session = [&](std::string_view command) -> std::string {
    if (idempotent(command)) return "null";
    if (command == "seed_demo") return R"({"code":"forbidden","message":"You don't have permission to do this"})";
    return R"({"code":"unauthenticated","message":"Please sign in"})";
  };
  std::vector<Case> table;
  std::vector<Case> long_texts;  // sent side by side, each takes seconds to read; body: the key
  for (const Command& c : commands) {
    if (!walked(c) || c.keys.empty()) continue;
    auto add = [&](std::string what, const Members& changes, std::optional<std::string> refused_key = std::nullopt,
                   bool may_succeed = false, std::optional<std::string> expect = std::nullopt) {
      table.push_back({c.name, std::move(what), object_text(ordinary(c, admin, changes)), std::move(refused_key),
                       may_succeed, std::move(expect)});
    };
    table.push_back({c.name, "not an object", "[1,2]", c.keys.front().name});
    table.push_back({c.name, "129 levels deep", object_text({{c.keys.front().name, deep}})});

    for (const Key& k : c.keys) {
      for (const std::string& wrong : k.wrong) add(k.name + " = " + wrong, {{k.name, wrong}}, k.name);
      if (k.is_id) {
        for (const std::string& bad : bad_ids) add(k.name + " = " + bad, {{k.name, bad}}, k.name);
      }
      if (k.is_number) {
        for (const std::string& n : hostile_numbers) add(k.name + " = " + n, {{k.name, n}});
      }
      if (k.variant) add(k.name + " unknown variant", {{k.name, json_text("no_such_variant")}}, k.name);
      if (!k.is_text) continue;
      // A text the command takes as it is (a search, a note) may be
      // accepted; the reply then stands for a sound write or read. A token
      // that names no session is refused as any unknown one.
      const bool token = k.name == "token";
      for (const std::string& h : hostile_texts) {
        const bool well_formed = h != R"("\ud800")" && h != "\"\xed\xa0\x80\"";
        add(k.name + " = " + h.substr(0, 24), {{k.name, h}}, std::nullopt, !token || idempotent(c.name),
            token && well_formed ? std::optional(no_session(c.name)) : std::nullopt);
      }
    }
    // One long text per command, in its last text argument after the
    // token; the frame reads a long token as any other text, so once is
    // enough for that. The payload is made when it is sent.
    for (auto k = c.keys.rbegin(); k != c.keys.rend(); ++k) {
      if (k->is_text && (k->name != "token" || c.name == "me")) {
        long_texts.push_back({c.name, k->name + " of 10 MB", k->name, std::nullopt, k->name != "token"});
        break;
      }
    }
    if (c.has_token()) {
      add("no token", {{"token", ""}}, "token");
      table.push_back({c.name, "unknown token", object_text(ordinary(c, std::string(64, '0'))), std::nullopt,
                       idempotent(c.name), no_session(c.name)});
      if (c.name != "logout" && c.name != "unlock" && c.name != "lock") {
        table.push_back({c.name, "locked session", object_text(ordinary(c, locked)), std::nullopt, false,
                         c.name == "seed_demo" ? no_session(c.name)
                                               : R"({"code":"locked","message":"Screen locked — enter your password"})"});
      }
      // Another user's account, with a session that may not act for it.
      Members foreign;
      for (const Key& k : c.keys) {
        if (k.name == "user_id" || k.name == "to_user_id") foreign.emplace_back(k.name, json_text(person("rao").id));
        else if (k.name != "token" && accepts(k, "null")) foreign.emplace_back(k.name, "null");
      }
      if (std::any_of(foreign.begin(), foreign.end(), [](const auto& m) { return m.first.ends_with("user_id"); })) {
        table.push_back({c.name, "another user's account", object_text(ordinary(c, other, foreign)),
                         std::nullopt, false, R"({"code":"forbidden","message":"You don't have permission to do this"})"});
      }
    }
  }

  auto check = [&](const Case& k, const dv::testing::HttpResponse& r) {
    SCOPED_TRACE(k.command + ": " + k.what);
    std::string fault = fault_of(r, k.command, k.may_succeed, k.refused_key);
    if (!fault.empty() && internal_by_nature(k.command, r.body)) fault.clear();
    EXPECT_EQ(fault, "") << k.body.substr(0, 200);
    if (k.expect) {
      EXPECT_EQ(r.body, *k.expect) << k.body.substr(0, 200);
    }
  };
  for (const Case& k : table) {
    const Journal before = lab_->journal();
    auto r = call(k.command, k.body);
    check(k, r);
    // A refused call writes nothing, nor does lock or logout of no session.
    if (r.status != 200 || k.command == "lock" || k.command == "logout") {
      const Journal after = lab_->journal();
      EXPECT_EQ(after.changes, before.changes) << k.command << ": " << k.what << " wrote: " << r.body.substr(0, 200);
      if (!kRefusalsRecorded.contains(k.command)) {
        EXPECT_EQ(after.audit, before.audit) << k.command << ": " << k.what << " wrote: " << r.body.substr(0, 200);
      }
    }
  }

  // The long texts, a few at a time.
  const Journal before = lab_->journal();
  std::atomic<std::size_t> next = 0;
  std::mutex accepted_mutex;
  std::vector<std::string> accepted;
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      for (std::size_t n = next++; n < long_texts.size(); n = next++) {
        const Case& k = long_texts[n];
        auto r = call(k.command, object_text(ordinary(*find_command(commands, k.command), admin, {{k.body, ten_mb}})),
                      kLongTextSeconds);
        check(k, r);
        if (r.status == 200 || kRefusalsRecorded.contains(k.command)) {
          std::lock_guard lock(accepted_mutex);
          accepted.push_back(k.command);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  // Only a call that was accepted, or whose refusal is recorded, may have
  // written, and then at most two audit entries each (a backup and its
  // failed copy).
  const Journal after = lab_->journal();
  if (accepted.empty()) {
    EXPECT_EQ(after.changes, before.changes);
  }
  EXPECT_LE(after.audit - before.audit, 2 * static_cast<std::int64_t>(accepted.size()))
      << "accepted or recorded: " << ::testing::PrintToString(accepted);

  // Still up, with its sessions and its data.
  EXPECT_EQ(call("me", token_member(admin) + "}").status, 200);
  EXPECT_TRUE(lab_->database_whole());
}

// What a signed-in command demands of its user.
enum class Perm {
  patients_read, patients_write, orders_write, samples_collect, results_enter, results_verify, results_approve,
  reports_print, billing_write, billing_refund, reports_finance, catalog_write, qc_write, users_manage,
  settings_manage, backup_manage, audit_read, analyzers_manage,
  signed_in,  // a session and no permission
  owner,      // its permission, and only the lab's owner
  nobody,     // refused to everyone
  no_token,   // takes no session
};

// What each role grants, bit n for the permission of code n.
const std::map<std::string, std::uint32_t, std::less<>> kGrants = {
    {"admin", 0x3FFFF}, {"pathologist", 0x118FF}, {"technician", 0x010B9}, {"reception", 0x0018F}};

// Every command and what it demands. A command missing here, or a row of a
// command that no longer exists, fails the test.
const std::map<std::string, Perm, std::less<>> kDemands = {
    {"audit_search", Perm::audit_read}, {"audit_people", Perm::audit_read}, {"order_activity", Perm::audit_read},
    {"boot_status", Perm::no_token}, {"boot_error", Perm::no_token}, {"setup", Perm::no_token},
    {"restart_app", Perm::no_token}, {"client_log", Perm::no_token}, {"seed_demo", Perm::nobody},
    {"login", Perm::no_token}, {"logout", Perm::signed_in}, {"lock", Perm::signed_in}, {"unlock", Perm::signed_in},
    {"me", Perm::signed_in}, {"change_password", Perm::signed_in}, {"admin_reset_password", Perm::users_manage},
    {"reset_challenge", Perm::no_token}, {"reset_admin", Perm::no_token},
    {"set_signature_file", Perm::signed_in}, {"set_signature_b64", Perm::signed_in},
    {"signature_png", Perm::signed_in}, {"list_users", Perm::users_manage}, {"save_user", Perm::users_manage},
    {"remove_user", Perm::users_manage}, {"transfer_ownership", Perm::owner},
    {"get_settings", Perm::signed_in}, {"save_settings", Perm::settings_manage},
    {"list_printers", Perm::no_token}, {"print_page", Perm::no_token}, {"print_to", Perm::no_token},
    {"save_pdf", Perm::no_token},
    {"list_tests", Perm::signed_in}, {"save_test", Perm::catalog_write}, {"check_formula", Perm::signed_in},
    {"list_packages", Perm::signed_in}, {"save_package", Perm::catalog_write},
    {"export_tests_csv", Perm::signed_in}, {"import_tests_csv", Perm::catalog_write},
    {"import_tavrosk_catalog", Perm::catalog_write}, {"seed_catalog", Perm::catalog_write},
    {"search_patients", Perm::patients_read}, {"save_patient", Perm::patients_write},
    {"create_order", Perm::orders_write}, {"order_detail", Perm::patients_read}, {"board", Perm::patients_read},
    {"list_orders", Perm::patients_read}, {"resolve_scan", Perm::patients_read},
    {"open_whatsapp", Perm::reports_print}, {"start_testing", Perm::results_enter},
    {"back_to_queue", Perm::results_enter}, {"cancel_order", Perm::orders_write},
    {"mark_delivered", Perm::reports_print}, {"mark_undelivered", Perm::reports_print},
    {"cancel_test", Perm::orders_write}, {"restore_test", Perm::orders_write},
    {"edit_discount", Perm::billing_write}, {"collect_sample", Perm::samples_collect},
    {"uncollect_sample", Perm::samples_collect}, {"outsource_tests", Perm::orders_write},
    {"revert_outsource", Perm::orders_write}, {"outsourced", Perm::patients_read},
    {"list_referrers", Perm::signed_in}, {"save_referrer", Perm::patients_write},
    {"referrer_stats", Perm::reports_finance},
    {"save_results", Perm::results_enter},
    // results_approve instead while the lab's settings require verification,
    // which they do not here.
    {"release_results", Perm::results_enter}, {"send_back", Perm::results_approve},
    {"pending_verification", Perm::results_enter}, {"release_pending", Perm::results_enter},
    {"report_data", Perm::reports_print}, {"provisional_report", Perm::reports_print},
    {"report_version", Perm::reports_print},
    {"add_payment", Perm::billing_write}, {"refund", Perm::billing_refund}, {"invoice_print", Perm::billing_write},
    {"collection", Perm::reports_finance}, {"collection_detail", Perm::reports_finance},
    {"analytics", Perm::reports_finance},
    {"list_analyzers", Perm::analyzers_manage}, {"save_analyzer", Perm::analyzers_manage},
    {"start_analyzer", Perm::analyzers_manage}, {"stop_analyzer", Perm::analyzers_manage},
    {"analyzer_status", Perm::analyzers_manage}, {"serial_ports", Perm::analyzers_manage},
    {"analyzer_queue", Perm::results_enter}, {"accept_queued", Perm::results_enter},
    {"reject_queued", Perm::results_enter}, {"simulate_analyzer", Perm::analyzers_manage},
    {"list_qc", Perm::signed_in}, {"save_qc_material", Perm::qc_write}, {"add_qc_run", Perm::qc_write},
    {"qc_chart", Perm::signed_in},
    {"backup_status", Perm::backup_manage}, {"backup_alerts", Perm::backup_manage},
    {"test_backup", Perm::backup_manage}, {"run_backup", Perm::backup_manage},
    {"change_backup_password", Perm::backup_manage}, {"new_backup_recovery_key", Perm::owner},
    {"inspect_backup", Perm::no_token}, {"stage_restore", Perm::backup_manage}, {"restore_fresh", Perm::no_token},
    {"export_all_data", Perm::owner}, {"save_csv", Perm::signed_in},
    {"export_orders_csv", Perm::patients_read}, {"export_collection_csv", Perm::reports_finance},
    {"support_check", Perm::settings_manage}, {"support_bundle", Perm::settings_manage},
    {"open_support", Perm::no_token}, {"prepare_update", Perm::settings_manage},
    {"run_installer", Perm::signed_in},
};

bool refused(Perm demand, const Person& p) {
  switch (demand) {
    case Perm::signed_in:
    case Perm::no_token: return false;
    case Perm::nobody: return true;
    case Perm::owner: return !p.owner;
    default: break;
  }
  std::uint32_t granted = 0;
  for (const auto& role : p.roles) granted |= kGrants.at(role);
  return (granted & (1u << static_cast<unsigned>(demand))) == 0;
}

TEST_F(BridgeProgram, EachRoleIsRefusedExactlyWhatItsGrantsLeaveOut) {
  const auto commands = walk_table(*root_ / "out" / "plain-file" / "x");
  std::set<std::string> in_table;
  for (const Command& c : commands) in_table.insert(c.name);
  for (const auto& [name, demand] : kDemands) EXPECT_TRUE(in_table.contains(name)) << name << " is no command";

  const std::string forbidden = R"({"code":"forbidden","message":"You don't have permission to do this"})";
  for (Person& p : *people_) ASSERT_EQ(signed_in(p), "");
  for (const Command& c : commands) {
    auto row = kDemands.find(c.name);
    if (row == kDemands.end()) {
      ADD_FAILURE() << c.name << " has no row of what it demands";
      continue;
    }
    EXPECT_EQ(c.has_token(), row->second != Perm::no_token) << c.name;
    if (!c.has_token()) continue;
    for (Person& p : *people_) {
      SCOPED_TRACE(c.name + " by " + p.username);
      // A signature of one's own; any other account is an admin's to change.
      Members own;
      if (c.key("user_id") && row->second == Perm::signed_in) own.emplace_back("user_id", json_text(p.id));
      auto r = call(c.name, object_text(ordinary(c, p.token, own)));
      ASSERT_NE(r.status, 0) << "no answer";
      if (refused(row->second, p)) {
        EXPECT_TRUE(r.body == forbidden || r.body.starts_with(R"({"code":"forbidden","message":"Only the owner can )"))
            << r.body.substr(0, 300);
      } else {
        EXPECT_FALSE(r.body.starts_with(R"({"code":"forbidden")")) << r.body.substr(0, 300);
        EXPECT_EQ(r.body.find("Please sign in"), std::string::npos) << r.body.substr(0, 300);
        EXPECT_EQ(r.body.find("Screen locked"), std::string::npos) << r.body.substr(0, 300);
      }
      // Commands that end, lock or doubt the session: sign in anew.
      if (call("me", token_member(p.token) + "}").status != 200) {
        p.token = sign_in(p);
        ASSERT_FALSE(p.token.empty()) << p.username << " cannot sign in again";
      }
    }
  }
}

// The keys that name a file or folder of the user's.
bool names_a_path(std::string_view key) { return key == "path" || key == "dest" || key == "installer_path"; }

TEST_F(BridgeProgram, CommandsThatTakeAPathRefuseWhatIsNoFileOfTheUsers) {
  const fs::path out = *root_ / "out";
  const auto commands = walk_table(out / "plain-file" / "x");
  fs::create_directories(out / "folder");
  ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
  fs::create_symlink(lab_->database(), out / "db-link");
  const auto size_before = fs::file_size(lab_->database());

  const std::vector<std::pair<std::string, std::string>> places = {
      {"a FIFO", (out / "pipe").string()},
      {"/dev/zero", "/dev/zero"},
      {"/dev/null", "/dev/null"},
      {"a folder", (out / "folder").string()},
      {"a link to the database", (out / "db-link").string()},
      {"the database", lab_->database().string()},
      {"a new file in the data folder", (lab_->data() / "named.csv").string()},
      {"a relative path", "corvane.db"},
      {"a name with a line break", (out / "line\nbreak.csv").string()},
  };
  ASSERT_EQ(signed_in(person("rao")), "");
  const std::string owner = person("rao").token;
  int walked_commands = 0;
  for (const Command& c : commands) {
    for (const Key& k : c.keys) {
      if (!names_a_path(k.name)) continue;
      ++walked_commands;
      for (const auto& [what, place] : places) {
        SCOPED_TRACE(c.name + " " + k.name + ": " + what);
        auto r = call(c.name, object_text(ordinary(c, owner, {{k.name, json_text(place)}})));
        ASSERT_NE(r.status, 0) << "no answer";
        // A backup copy goes into a folder the user picked.
        if (c.name == "run_backup" && what == "a folder") {
          EXPECT_EQ(r.status, 200) << r.body;
          continue;
        }
        std::string fault = fault_of(r, c.name, false);
        if (!fault.empty() && internal_by_nature(c.name, r.body)) fault.clear();
        EXPECT_EQ(fault, "");
      }
    }
  }
  EXPECT_GT(walked_commands, 0);

  EXPECT_TRUE(fs::is_fifo(out / "pipe"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(out / "db-link"));
  EXPECT_FALSE(fs::exists(lab_->data() / "named.csv"));
  EXPECT_GE(fs::file_size(lab_->database()), size_before);
  EXPECT_TRUE(lab_->database_whole());
  EXPECT_EQ(call("me", token_member(owner) + "}").status, 200);
}

}  // namespace
}  // namespace dv::desktop
