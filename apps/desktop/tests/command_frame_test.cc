// The frame every command runs in: argument decoding and its texts, the boot
// check, the logging of Internal errors, and the answer.
#include <gtest/gtest.h>

#include <memory>

#include "desktop_fixture.h"
#include "dv/app/auth/sign_in.h"
#include "dv/app/auth/user_admin.h"
#include "dv/app/setup/first_run.h"
#include "dv/core/json/reader.h"
#include "dv/desktop/command.h"
#include "dv/desktop/command_table.h"
#include "test_shells.h"

namespace dv::desktop {
namespace {

using namespace testing;

// Echoes what it decoded, so that a test sees each argument as the body got it.
Result<json::Value> probe(AppState&, std::string token, Uuid id, std::int64_t version, std::uint32_t days,
                          double value, bool flag, std::optional<IdVersion> pair, std::vector<Uuid> ids,
                          std::optional<std::string> note) {
  // Members are set in the order of the parameters, since a test compares the answer as text. An
  // absent optional becomes null, a pair is written as id@version, and of the ids only the count
  // is told.
  json::Value out{json::Object{}};
  out.set("token", token);
  out.set("id", id.to_string());
  out.set("version", version);
  out.set("days", days);
  out.set("value", value);
  out.set("flag", flag);
  out.set("pair", pair ? json::Value(pair->id.to_string() + "@" + std::to_string(pair->version)) : json::Value());
  out.set("ids", static_cast<std::uint64_t>(ids.size()));
  out.set("note", note ? json::Value(*note) : json::Value());
  return out;
}

// Fails with the code named by its argument.
Result<void> fail_with(AppState&, std::string code) {
  if (code == "internal") return std::unexpected(ApiError::internal("disk on fire\nsecond line"));
  return std::unexpected(ApiError::validation("bad input"));
}

// Registered through quiet_state_command, unlike fail_with, so its Internal error reaches the
// caller but not the log.
Result<void> quiet_fail(AppState&) { return std::unexpected(ApiError::internal("quiet")); }

// Takes the managed state and not the app, so it can run after a failed boot and tell how the boot
// went.
Result<std::string> managed_probe(const ManagedState& m) { return m.boot_error() ? "failed" : "booted"; }

// A service-shaped body: answers who the frame let in, and its argument.
Result<std::string> who(app::AppCore&, const auth::Actor& actor, std::int64_t n) {
  // The body sees no token, because the frame has turned it into the actor by then.
  return actor.user_id.to_string() + "/" + std::to_string(n);
}

// A record whose fields a row takes as keys of its own.
struct Spread {
  std::string name;
  std::optional<std::string> note;
  // The default does not stand in for a missing key: `active` is still a required argument.
  bool active = true;
};

// The order of the fields here is the order in which they are decoded and refused. Of the three,
// only `note` may be left out of the arguments.
constexpr auto declare_record(record::Of<Spread>) {
  using namespace record::fields;
  return record::table<Spread>("Spread", text("name", &Spread::name),
                               field<record::codec::Optional<record::codec::Text>>("note", &Spread::note).optional(),
                               boolean("active", &Spread::active));
}

Result<json::Value> spread(AppState&, std::int64_t n, Spread s) {
  json::Value out{json::Object{}};
  out.set("n", n);
  out.set("name", s.name);
  out.set("note", s.note ? json::Value(*s.note) : json::Value());
  out.set("active", s.active);
  return out;
}

struct Frame : ::testing::Test {
  // The app is booted once for the whole suite, so the tests share one database and what one of
  // them writes stays for those after it. The log folder below is an ordinary member and is new
  // for each test.
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    app = boot_app(dir->path, test_deps()).value();
  }
  static void TearDownTestSuite() {
    // The app goes first, so that it has let go of the folder before the folder is removed.
    app.reset();
    dir.reset();
  }

  // The names match the body's parameters in order, after the app and, where there is one, the
  // actor. A row with an access check gets the key `token` ahead of its own names, which is why
  // `who` lists only "n". The marker record_fields stands for the keys of the record in the last
  // parameter.
  const CommandTable table{{
      state_command("probe", probe, "token", "id", "version", "days", "value", "flag", "pair", "ids", "note"),
      state_command("fail_with", fail_with, "code"),
      quiet_state_command("quiet_fail", quiet_fail),
      managed_command("managed_probe", managed_probe),
      state_command("who", who, needs(auth::Permission::users_manage), "n"),
      state_command("who_signed_in", who, signed_in, "n"),
      state_command("spread", spread, "n", record_fields),
  }};
  TempDir log_dir;
  NoShell shell;
  // A program that ends at once with success, so nothing is really opened.
  platform::Opener opener{"/bin/true"};

  ManagedState booted() const { return ManagedState{log_dir.path / "teskora.log", app}; }
  // Logs to the same file as booted(), so log() sees the lines of both in the order of the calls.
  ManagedState failed(ApiError e) const { return ManagedState{log_dir.path / "teskora.log", std::move(e)}; }

  Answer call(const ManagedState& m, std::string_view name, std::string_view args) {
    Payload p;
    // Empty args leave the payload's JSON unset, which is not the same as "{}": it is a call with
    // no arguments object at all. Other args must be valid JSON.
    if (!args.empty()) p.json = json::parse(args).value();
    return call(m, name, p);
  }
  Answer call(const ManagedState& m, std::string_view name, const Payload& p) {
    CommandEnv env{m, shell, opener};
    return table.find(name)->run(env, name, p).value();
  }
  std::vector<std::string> log() const { return log_texts(log_dir.path / "teskora.log"); }

  static inline std::unique_ptr<TempDir> dir;
  static inline std::shared_ptr<AppState> app;
};

constexpr const char* kId = "0190a5b2-7c3d-7e4f-8a1b-2c3d4e5f6a7b";

// With no replace_key the arguments are all good. A key alone is left out, and a key with a text
// gets that text as its JSON value: good_args("days", "-1") sends "days":-1 and leaves the others
// as they are.
std::string good_args(std::string_view replace_key = "", std::string_view with = "") {
  std::vector<std::pair<std::string, std::string>> members = {
      {"token", "\"t\""}, {"id", std::string("\"") + kId + "\""}, {"version", "3"},     {"days", "7"},
      {"value", "2.5"},   {"flag", "true"},                       {"pair", "null"}, {"ids", "[]"},
  };
  // `note` is not among the members, as it may be absent. To give it a value it is first added
  // empty and then filled by the loop, so good_args("note", "7") ends in "ids":[],"note":7}.
  if (!replace_key.empty() && std::ranges::find(members, replace_key, [](auto& m) { return std::string_view(m.first); }) ==
                                   members.end()) {
    members.emplace_back(replace_key, "");
  }
  std::string out = "{";
  for (auto& [k, v] : members) {
    if (k == replace_key) {
      if (with.empty()) continue;
      v = std::string(with);
    }
    // Asks whether anything has been written yet, not whether this is the first member, so leaving
    // out `token` leaves no stray comma.
    if (out.size() > 1) out += ",";
    out += "\"" + k + "\":" + v;
  }
  return out + "}";
}

TEST_F(Frame, DecodesEveryArgumentAsTheBodyExpects) {
  auto a = call(booted(), "probe", good_args());
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, std::string(R"({"token":"t","id":")") + kId +
                        R"(","version":3,"days":7,"value":2.5,"flag":true,"pair":null,"ids":0,"note":null})");
  // Optional values given; members no parameter names are ignored; a
  // repeated key keeps its last value.
  auto b = call(booted(), "probe",
                R"({"token":"a","token":"b","id":")" + std::string(kId) +
                    R"(","version":-4,"days":0,"value":1,"flag":false,"pair":[")" + kId +
                    R"(",9],"ids":[")" + kId + R"("],"note":"n","extra":{}})");
  ASSERT_TRUE(b.ok) << b.json;
  auto v = json::parse(b.json).value();
  EXPECT_EQ(v.find("token")->as_string(), "b");
  EXPECT_EQ(v.find("pair")->as_string(), std::string(kId) + "@9");
  EXPECT_EQ(v.find("note")->as_string(), "n");
  EXPECT_EQ(v.find("ids")->as_uint(), 1u);
}

TEST_F(Frame, AnswersTheFirstBadArgumentAsPlainText) {
  struct Case {
    std::string args;
    std::string key;
    std::string reason;
  };
  // A payload that is not an object counts as one without members, so "[]", a string and no
  // payload at all miss the first key. A number of the wrong form is an invalid type, as 1.5 is
  // for i64, and one out of range is an invalid value, as -1 is for u32. The number 4294967296 is
  // 2 to the power 32, one more than a u32 can hold.
  const Case cases[] = {
      {good_args("token"), "token", "command probe missing required key token"},
      {"[]", "token", "command probe missing required key token"},
      {"\"text\"", "token", "command probe missing required key token"},
      {"", "token", "command probe missing required key token"},
      {good_args("token", "5"), "token", "invalid type: integer `5`, expected a string"},
      {good_args("token", "null"), "token", "invalid type: null, expected a string"},
      {good_args("id", "\"nope\""), "id", "invalid value: string \"nope\", expected a UUID"},
      {good_args("version", "1.5"), "version", "invalid type: floating point `1.5`, expected i64"},
      {good_args("days", "-1"), "days", "invalid value: integer `-1`, expected u32"},
      {good_args("days", "4294967296"), "days", "invalid value: integer `4294967296`, expected u32"},
      {good_args("value", "\"2\""), "value", "invalid type: string \"2\", expected f64"},
      {good_args("flag", "1"), "flag", "invalid type: integer `1`, expected a boolean"},
      {good_args("pair", "[\"" + std::string(kId) + "\"]"), "pair", "invalid length 1, expected a tuple of size 2"},
      {good_args("pair", "{}"), "pair", "invalid type: map, expected a tuple of size 2"},
      {good_args("ids", "[\"x\"]"), "ids", "invalid value: string \"x\", expected a UUID"},
      {good_args("note", "7"), "note", "invalid type: integer `7`, expected a string"},
      // Several bad: the first in decoding order is told.
      {R"({"token":"t","id":"bad"})", "id", "invalid value: string \"bad\", expected a UUID"},
  };
  for (const auto& c : cases) {
    auto a = call(booted(), "probe", c.args);
    EXPECT_FALSE(a.ok) << c.args;
    std::string text = "invalid args `" + c.key + "` for command `probe`: " + c.reason;
    EXPECT_EQ(a.json, json_string(text)) << c.args;
  }
  // The log lasts for the whole test, so this covers the calls of the loop together: no refused
  // argument is logged.
  EXPECT_TRUE(log().empty());
}

TEST_F(Frame, ARawBytesPayloadFailsTheFirstNamedArgument) {
  Payload p;
  // The flag changes the reason told. The same empty payload without it would be answered as a
  // missing required key.
  p.raw_bytes = true;
  auto a = call(booted(), "probe", p);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, json_string("invalid args `token` for command `probe`: command probe expected a value for key "
                                "token but the IPC call used a bytes payload"));
}

TEST_F(Frame, ABadArgumentIsAnsweredBeforeTheBootError) {
  auto a = call(failed(ApiError::internal("wrong database key or not a Dunmara Veyl database")), "probe", "{}");
  EXPECT_EQ(a.json, json_string("invalid args `token` for command `probe`: command probe missing required key token"));
  // The boot error is Internal and would have been logged, so the empty log shows that the call
  // ended at the argument.
  EXPECT_TRUE(log().empty());
}

TEST_F(Frame, AFailedBootIsEveryStateCommandsAnswerAndLoggedOncePerCall) {
  auto m = failed(ApiError::internal("wrong database key or not a Dunmara Veyl database"));
  const std::string record = R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})";
  for (int i = 0; i < 2; ++i) {
    auto a = call(m, "probe", good_args());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json, record);
  }
  // If this body ran it would answer "bad input", so the boot error shows that it never started.
  EXPECT_EQ(call(m, "fail_with", R"({"code":"validation"})").json, record);
  EXPECT_EQ(call(m, "quiet_fail", "{}").json, record);
  // The managed command reads the outcome itself.
  auto managed = call(m, "managed_probe", "{}");
  EXPECT_TRUE(managed.ok);
  EXPECT_EQ(managed.json, "\"failed\"");
  const std::string line = "probe: Internal wrong database key or not a Dunmara Veyl database";
  // Neither quiet_fail nor managed_probe has left a line: the first was answered with the boot
  // error but is a quiet row, and the second succeeded.
  EXPECT_EQ(log(), (std::vector<std::string>{line, line,
                                             "fail_with: Internal wrong database key or not a Dunmara Veyl database"}));

  // A boot error of another code is answered but not logged.
  TempDir other;
  // Has a folder of its own, because the shared log already has lines and the point is that no
  // file is made at all.
  ManagedState v{other.path / "teskora.log", ApiError::validation("odd")};
  EXPECT_EQ(call(v, "probe", good_args()).json, R"({"code":"validation","message":"odd"})");
  EXPECT_FALSE(fs::exists(other.path / "teskora.log"));
}

TEST_F(Frame, OnlyInternalErrorsOfTheBodyAreLogged) {
  auto internal = call(booted(), "fail_with", R"({"code":"internal"})");
  EXPECT_FALSE(internal.ok);
  // In the raw string \n is a backslash and an n, the JSON escape. The log gets a real line feed,
  // so there the message takes up two lines.
  EXPECT_EQ(internal.json, R"({"code":"internal","message":"disk on fire\nsecond line"})");
  auto validation = call(booted(), "fail_with", R"({"code":"validation"})");
  EXPECT_EQ(validation.json, R"({"code":"validation","message":"bad input"})");
  call(booted(), "quiet_fail", "{}");
  call(booted(), "probe", good_args());
  // The message is written as it is, line feed included.
  EXPECT_EQ(log(), (std::vector<std::string>{"fail_with: Internal disk on fire", "second line"}));
}

TEST_F(Frame, ARowsCheckRunsAfterTheArgumentsAndTheBootBeforeTheBody) {
  const CommandRow& row = *table.find("who");
  // There are two arguments though the row was given one name: the token that an access check
  // needs is listed like the rest.
  ASSERT_EQ(row.args.size(), 2u);
  EXPECT_EQ(row.args[0].key, "token");
  EXPECT_EQ(row.args[1].key, "n");
  EXPECT_EQ(row.access.kind, Access::Kind::permission);
  EXPECT_EQ(row.access.permission, auth::Permission::users_manage);
  EXPECT_EQ(table.find("who_signed_in")->access.kind, Access::Kind::signed_in);

  ASSERT_TRUE(setup::run_setup(*app, {"Sunrise", "Dr Rao", "rao", "password1", "backup pass 1"}));
  const std::string token = auth::login(*app, "rao", "password1").value().token;
  const std::string boot_error = R"({"code":"internal","message":"wrong database key or not a Dunmara Veyl database"})";
  const auto failed_boot = failed(ApiError::internal("wrong database key or not a Dunmara Veyl database"));
  struct Case {
    bool booted;
    std::string command;
    std::string args;
    std::string answer;
  };
  // The rows go one step further in turn: a missing token and a bad n, both told despite the
  // failed boot, then the boot error, then, with a good boot, the session. The token "t" is a
  // string and so decodes, but no login gave it out.
  const Case cases[] = {
      {false, "who", "{}", json_string("invalid args `token` for command `who`: command who missing required key token")},
      {false, "who", R"({"token":"t","n":"1"})",
       json_string("invalid args `n` for command `who`: invalid type: string \"1\", expected i64")},
      {false, "who", R"({"token":"t","n":1})", boot_error},
      {true, "who", R"({"token":"t","n":1})", R"({"code":"unauthenticated","message":"Please sign in"})"},
      {true, "who_signed_in", R"({"token":"t","n":1})", R"({"code":"unauthenticated","message":"Please sign in"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.booted ? booted() : failed_boot, c.command, c.args).json, c.answer) << c.command << c.args;
  }
  const std::string user = auth::current_session(*app, token).value().user_id.to_string();
  // Both rows have the same body, so only their access checks differ, and the owner passes both.
  for (std::string_view command : {"who", "who_signed_in"}) {
    auto a = call(booted(), command, R"({"token":")" + token + R"(","n":7})");
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, json_string(user + "/7")) << command;
  }

  // A signed-in user without the row's permission is refused before the body;
  // a row that asks only for a session lets them in.
  ASSERT_TRUE(auth::save_user(*app, token, std::nullopt,
                              {"desk", "Front Desk", {auth::Role::reception}, true, "", "", "password2"}));
  const std::string desk = auth::login(*app, "desk", "password2").value().token;
  const std::string desk_id = auth::current_session(*app, desk).value().user_id.to_string();
  // The session is good, so the refusal is "forbidden" and not "unauthenticated": the reception
  // role does not carry users_manage.
  EXPECT_EQ(call(booted(), "who", R"({"token":")" + desk + R"(","n":7})").json,
            R"({"code":"forbidden","message":"You don't have permission to do this"})");
  EXPECT_EQ(call(booted(), "who_signed_in", R"({"token":")" + desk + R"(","n":7})").json,
            json_string(desk_id + "/7"));
  // A bad argument is still told before the session is looked at.
  EXPECT_EQ(call(booted(), "who", R"({"token":")" + desk + R"(","n":"7"})").json,
            json_string("invalid args `n` for command `who`: invalid type: string \"7\", expected i64"));
  // Only the failed boot, an Internal error, was logged.
  EXPECT_EQ(log(), (std::vector<std::string>{"who: Internal wrong database key or not a Dunmara Veyl database"}));
}

// A record taken from the argument object's own keys: each field decoded,
// refused and described as an argument of its own, after the keys before it.
TEST_F(Frame, RecordFieldsAreArgumentsOfTheirOwn) {
  const CommandRow& row = *table.find("spread");
  std::vector<std::string> keys;
  // The question mark shows which arguments may be missing, so one comparison covers both their
  // order and whether they are required.
  for (const ArgSpec& a : row.args) keys.push_back(std::string(a.key) + (a.may_be_missing ? "?" : ""));
  EXPECT_EQ(keys, (std::vector<std::string>{"n", "name", "note?", "active"}));

  EXPECT_EQ(call(booted(), "spread", R"({"n":1,"name":"Dr Sen","note":"x","active":false})").json,
            R"({"n":1,"name":"Dr Sen","note":"x","active":false})");
  EXPECT_EQ(call(booted(), "spread", R"({"n":1,"name":"Dr Sen","active":true})").json,
            R"({"n":1,"name":"Dr Sen","note":null,"active":true})");
  struct Case {
    std::string args;
    std::string key;
    std::string reason;
  };
  // In the fifth row both `note` and `active` are bad, and `note` is told because it comes first
  // in the record's table. The texts name the field as the argument and say nothing of a record
  // around it.
  const Case cases[] = {
      {R"({"name":"a","active":true})", "n", "command spread missing required key n"},
      {R"({"n":1,"active":true})", "name", "command spread missing required key name"},
      {R"({"n":1,"name":"a"})", "active", "command spread missing required key active"},
      {R"({"n":1,"name":5,"active":true})", "name", "invalid type: integer `5`, expected a string"},
      {R"({"n":1,"name":"a","note":7,"active":1})", "note", "invalid type: integer `7`, expected a string"},
      {R"({"n":1,"name":"a","active":1})", "active", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(booted(), "spread", c.args).json,
              json_string("invalid args `" + c.key + "` for command `spread`: " + c.reason))
        << c.args;
  }
  // With a bytes payload the row's first key is named, which is n, the plain argument ahead of the
  // record's fields.
  Payload raw;
  raw.raw_bytes = true;
  EXPECT_EQ(call(booted(), "spread", raw).json,
            json_string("invalid args `n` for command `spread`: command spread expected a value for key n but the IPC "
                        "call used a bytes payload"));
}

}  // namespace
}  // namespace dv::desktop
