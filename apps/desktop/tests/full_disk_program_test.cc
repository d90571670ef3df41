// The built program on storage that fails: its data folder and the folders it
// saves to on small size-limited tmpfs mounts, filled to the last byte or
// made read-only. Every write answers an error record, nothing half-written
// appears under a final name, and once the space is back the database is
// whole and the program goes on working. Needs root for the mounts; skipped
// with the reason where mounting is not permitted.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "astm_frames.h"
#include "dv/analyzers/hl7_receiver.h"
#include "dv/core/json/reader.h"
#include "dv/core/json/writer.h"
#include "dv/desktop/app_info.h"
#include "dv/storage/audit_log.h"
#include "program_database.h"
#include "program_fixture.h"
#include "tcp_client.h"

namespace dv::desktop {
namespace {

using namespace testing;

json::Value disk_reply(const std::string& body) { return json::parse(body).value(); }

std::string disk_quoted(std::string_view text) {
  json::Writer w;
  w.string(text);
  return w.take();
}

// A tmpfs of a fixed size mounted over a folder for the test's life.
class SmallDisk {
 public:
  SmallDisk(fs::path at, std::string size) : at_(std::move(at)), options_("size=" + size + ",mode=0700") {
    fs::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
      refusal_ = std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& refusal() const { return refusal_; }
  const fs::path& path() const { return at_; }

  // The kernel refuses while a file on it is open for writing.
  bool set_read_only(bool read_only) {
    unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return ::mount("tmpfs", at_.c_str(), "tmpfs", flags, options_.c_str()) == 0;
  }

  // Writes a filler file until not one more byte fits, then gives back
  // `room` bytes of it.
  void fill(off_t room = 0) {
    int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<char> block(1 << 20, 'f');
    for (std::size_t n = block.size(); n > 0;) {
      ssize_t written = ::write(fd, block.data(), n);
      if (written <= 0) n /= 2;
    }
    if (room > 0) {
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      ASSERT_EQ(::ftruncate(fd, st.st_size > room ? st.st_size - room : 0), 0);
    }
    ::close(fd);
  }
  void free_space() { fs::remove(at_ / "filler"); }

 private:
  fs::path at_;
  std::string options_;
  bool mounted_ = false;
  std::string refusal_;
};

// Every file under a folder, by its path relative to it.
std::set<std::string> disk_files_under(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out.insert(fs::relative(it->path(), folder).string());
  }
  return out;
}

// A temporary name of the program's writers: "x.tmp-…", "x.qmbak.part", "x.qmtmp".
bool disk_temporary_name(const std::string& name) {
  return name.find(".tmp-") != std::string::npos || name.ends_with(".part") || name.ends_with(".qmtmp");
}

struct FailingDiskProgram : ::testing::Test {
  TempDir root;
  // Declared after the folder and before the program: unmounted after the
  // program ends and before the folder goes.
  std::optional<SmallDisk> data_disk, out_disk;
  std::optional<Program> program;
  std::string owner;  // {"token":"…"
  std::string patient, test_id;

  fs::path data_dir() const { return root.path / "data" / std::string(kAppIdentifier); }
  fs::path out() const { return root.path / "out"; }

  void SetUp() override {
    data_disk.emplace(root.path / "data", "48m");
    if (!data_disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << data_disk->refusal();
    out_disk.emplace(out(), "8m");
    if (!out_disk->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << out_disk->refusal();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(call("setup", R"({"input":{"lab_name":"Sunrise Diagnostics","display_name":"Dr Rao",)"
                            R"("username":"rao","password":"owner pass 1","backup_password":"backup pass 1"}})")
                  .status,
              200);
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_EQ(call("seed_catalog", owner + "}").body, "17");
    auto saved = call("save_patient", owner + R"(,"id":null,"input":{"name":"Ravi Kumar","sex":"male",)"
                                              R"("age":{"years":40,"months":0,"days":0},"phone":"",)"
                                              R"("address":""}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    const json::Value answer = disk_reply(saved.body);
    patient = answer.is_string() ? answer.as_string() : answer.find("id")->as_string();
    const json::Value tests = disk_reply(call("list_tests", owner + "}").body);
    for (const auto& t : tests.as_array()) {
      if (t.find("code")->as_string() == "FBS") test_id = t.find("id")->as_string();
    }
    ASSERT_FALSE(test_id.empty());
  }

  void TearDown() override { program.reset(); }

  void start() {
    program.emplace(root.path);
    ASSERT_NO_FATAL_FAILURE(program->await_url());
  }

  void stop() {
    EXPECT_EQ(program->terminate(), 0);
    program.reset();
  }

  void sign_in() {
    auto login = call("login", R"({"username":"rao","password":"owner pass 1"})");
    ASSERT_EQ(login.status, 200) << login.body;
    owner = R"({"token":)" + disk_quoted(disk_reply(login.body).find("token")->as_string());
  }

  dv::testing::HttpResponse call(const std::string& command, const std::string& args) {
    return program->call(command, args);
  }

  dv::testing::HttpResponse book() {
    return call("create_order", owner + R"(,"input":{"patient_id":")" + patient +
                                    R"(","department":"","notes":"","items":[{"kind":"test","id":")" + test_id +
                                    R"("}],"discount":0}})");
  }

  json::Value detail_of(const std::string& order_id) {
    auto d = call("order_detail", owner + R"(,"id":")" + order_id + R"("})");
    EXPECT_EQ(d.status, 200) << d.body;
    return disk_reply(d.body);
  }

  dv::testing::HttpResponse save_glucose(const json::Value& detail, const std::string& value) {
    std::string result_id;
    for (const auto& t : detail.find("tests")->as_array()) {
      for (const auto& r : t.find("results")->as_array()) result_id = r.find("id")->as_string();
    }
    json::Writer w;
    w.begin_object();
    w.key("order_id").string(detail.find("order")->find("id")->as_string());
    w.key("version").value(detail.find("order")->find("version")->as_uint());
    w.key("entries").begin_array().begin_object();
    w.key("result_id").string(result_id);
    w.key("value").string(value);
    w.end_object().end_array();
    w.key("tests").begin_array().end_array();
    w.key("technician_note").string("");
    w.key("submit").value(false);
    w.end_object();
    return call("save_results", owner + R"(,"input":)" + w.take() + "}");
  }

  // The writes the lab makes all day, each to be refused on failing storage.
  struct Writes {
    dv::testing::HttpResponse order, results, backup, backup_copy, orders_csv, tests_csv, all_data, support;
  };
  Writes attempt_writes(const json::Value& booked) {
    Writes w;
    w.order = book();
    w.results = save_glucose(booked, "131");
    w.backup = call("run_backup", owner + R"(,"dest":null})");
    w.backup_copy = call("run_backup", owner + R"(,"dest":)" + disk_quoted(out().string()) + "}");
    w.orders_csv = call("export_orders_csv", owner + R"(,"day":"2026-01-01","days":7,"q":"","dest":)" +
                                                 disk_quoted((out() / "orders.csv").string()) + "}");
    w.tests_csv = call("export_tests_csv", owner + R"(,"dest":)" + disk_quoted((out() / "tests.csv").string()) + "}");
    w.all_data = call("export_all_data", owner + R"(,"password":"export pass 1","dest":)" +
                                             disk_quoted((out() / "lab.tkexport").string()) + "}");
    w.support = call("support_bundle", owner + R"(,"dest":)" + disk_quoted((out() / "support.json").string()) + "}");
    return w;
  }

  static void expect_error_record(const char* what, const dv::testing::HttpResponse& r) {
    SCOPED_TRACE(what);
    EXPECT_NE(r.status, 200) << r.body;
    auto body = json::parse(r.body);
    ASSERT_TRUE(body && body->is_object()) << r.body;
    ASSERT_NE(body->find("code"), nullptr) << r.body;
    ASSERT_NE(body->find("message"), nullptr) << r.body;
    EXPECT_FALSE(body->find("message")->as_string().empty()) << r.body;
  }

  // The program stopped: its database passes the integrity check and its
  // audit chain is unbroken.
  void expect_database_whole() {
    auto db = open_program_database(root.path);
    auto g = storage::lock_database(db).value();
    auto integrity = storage::check_integrity(g.conn());
    EXPECT_TRUE(integrity.has_value()) << (integrity ? "" : display(integrity.error()));
    auto chain = storage::verify_audit_chain(g);
    ASSERT_TRUE(chain.has_value());
    EXPECT_FALSE(chain->has_value()) << "audit chain broken at " << **chain;
  }

  // No file appeared under a final name since `before`, and no temporary one
  // was left behind.
  static void expect_nothing_half_written(const fs::path& folder, const std::set<std::string>& before,
                                          const std::set<std::string>& allowed_new) {
    for (const std::string& name : disk_files_under(folder)) {
      if (name == "filler" || before.contains(name) || allowed_new.contains(name)) continue;
      ADD_FAILURE() << "left in " << folder << ": " << name;
    }
  }

  std::string order_id_of(const dv::testing::HttpResponse& booked) {
    return disk_reply(booked.body).find("order")->find("id")->as_string();
  }
};

TEST_F(FailingDiskProgram, AFullDiskRefusesEveryWriteAndTheLabCarriesOnWhenSpaceReturns) {
  auto first = book();
  ASSERT_EQ(first.status, 200) << first.body;
  const json::Value booked = disk_reply(first.body);
  // A backup folds the write-ahead log back into the database and truncates
  // it, so every later write needs fresh space.
  auto made = call("run_backup", owner + R"(,"dest":null})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string backup = disk_reply(made.body).find("path")->as_string();
  const auto data_before = disk_files_under(root.path / "data");
  const auto out_before = disk_files_under(out());

  data_disk->fill();
  out_disk->fill();
  Writes refused = attempt_writes(booked);
  expect_error_record("create_order", refused.order);
  expect_error_record("save_results", refused.results);
  expect_error_record("run_backup", refused.backup);
  expect_error_record("run_backup to a folder", refused.backup_copy);
  expect_error_record("export_orders_csv", refused.orders_csv);
  expect_error_record("export_tests_csv", refused.tests_csv);
  expect_error_record("export_all_data", refused.all_data);
  expect_error_record("support_bundle", refused.support);
  // A restore staged on a full disk: the next start would swap in whatever
  // it found under the staged name.
  expect_error_record("stage_restore", call("stage_restore", owner + R"(,"path":)" + disk_quoted(backup) +
                                                                 R"(,"secret":"backup pass 1"})"));
  // The log may have grown before the disk filled; nothing else is new.
  std::set<std::string> log_files;
  for (const auto& f : disk_files_under(root.path / "data")) {
    if (f.find("/logs/") != std::string::npos) log_files.insert(f);
  }
  expect_nothing_half_written(root.path / "data", data_before, log_files);
  expect_nothing_half_written(out(), out_before, {});
  // Still up, and still reading (an order's page is audited, so it waits).
  auto listed = call("list_tests", owner + "}");
  ASSERT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(disk_reply(listed.body).as_array().size(), 17u);

  data_disk->free_space();
  out_disk->free_space();
  // The refused save changed nothing: the order is as it was booked.
  const json::Value now = detail_of(order_id_of(first));
  EXPECT_EQ(now.find("order")->find("version")->as_uint(), booked.find("order")->find("version")->as_uint());
  auto second = book();
  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(save_glucose(now, "131").status, 200);
  EXPECT_EQ(call("run_backup", owner + R"(,"dest":)" + disk_quoted(out().string()) + "}").status, 200);
  EXPECT_EQ(call("export_orders_csv", owner + R"(,"day":"2026-01-01","days":7,"q":"","dest":)" +
                                          disk_quoted((out() / "orders.csv").string()) + "}")
                .status,
            200);
  ASSERT_NO_FATAL_FAILURE(stop());
  expect_database_whole();
  for (const auto& f : disk_files_under(root.path / "data")) EXPECT_FALSE(disk_temporary_name(f)) << f;
  for (const auto& f : disk_files_under(out())) EXPECT_FALSE(disk_temporary_name(f)) << f;
}

TEST_F(FailingDiskProgram, ReadOnlyFoldersRefuseWritesAndNothingIsLost) {
  auto first = book();
  ASSERT_EQ(first.status, 200) << first.body;
  const auto out_before = disk_files_under(out());

  // Where backups and exports go turns read-only while the program runs.
  ASSERT_TRUE(out_disk->set_read_only(true)) << std::strerror(errno);
  auto copy = call("run_backup", owner + R"(,"dest":)" + disk_quoted(out().string()) + "}");
  expect_error_record("run_backup to a read-only folder", copy);
  expect_error_record("export_orders_csv", call("export_orders_csv", owner + R"(,"day":"2026-01-01","days":7,"q":"","dest":)" +
                                                                         disk_quoted((out() / "orders.csv").string()) + "}"));
  expect_error_record("export_tests_csv",
                      call("export_tests_csv", owner + R"(,"dest":)" + disk_quoted((out() / "tests.csv").string()) + "}"));
  ASSERT_TRUE(out_disk->set_read_only(false)) << std::strerror(errno);
  expect_nothing_half_written(out(), out_before, {});

  // The data folder cannot turn read-only under the open database (the
  // kernel refuses while its files are open for writing): the program is
  // started on it instead. It comes up on a database it cannot write, and
  // signing in, which writes already, is refused.
  ASSERT_NO_FATAL_FAILURE(stop());
  const auto data_before = disk_files_under(root.path / "data");
  ASSERT_TRUE(data_disk->set_read_only(true)) << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(call("boot_error", "{}").body, "null");
  expect_error_record("login", call("login", R"({"username":"rao","password":"owner pass 1"})"));
  ASSERT_NO_FATAL_FAILURE(stop());
  ASSERT_TRUE(data_disk->set_read_only(false)) << std::strerror(errno);
  expect_nothing_half_written(root.path / "data", data_before, {});

  // Writable again: the lab's data is all there and the program works on.
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(sign_in());
  EXPECT_EQ(save_glucose(detail_of(order_id_of(first)), "131").status, 200);
  EXPECT_EQ(book().status, 200);
  ASSERT_NO_FATAL_FAILURE(stop());
  expect_database_whole();
}

TEST_F(FailingDiskProgram, WritesThatRunOutOfSpaceHalfwayEitherCompleteOrLeaveNothing) {
  auto made = call("run_backup", owner + R"(,"dest":null})");
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string backup = disk_reply(made.body).find("path")->as_string();
  const fs::path staged = data_dir() / "restore-staged.db";
  struct Write {
    const char* command;
    std::string args;
    fs::path target;
  };
  const std::vector<Write> writes = {
      {"export_all_data", R"(,"password":"export pass 1","dest":)" + disk_quoted((out() / "lab.tkexport").string()),
       out() / "lab.tkexport"},
      {"export_tests_csv", R"(,"dest":)" + disk_quoted((out() / "tests.csv").string()), out() / "tests.csv"},
      {"stage_restore", R"(,"path":)" + disk_quoted(backup) + R"(,"secret":"backup pass 1")", staged},
  };
  for (off_t room : {off_t{8} << 10, off_t{64} << 10, off_t{256} << 10}) {
    SCOPED_TRACE("bytes left: " + std::to_string(room));
    ASSERT_NO_FATAL_FAILURE(data_disk->fill(room));
    ASSERT_NO_FATAL_FAILURE(out_disk->fill(room));
    for (const Write& w : writes) {
      SCOPED_TRACE(w.command);
      auto r = call(w.command, owner + w.args + "}");
      if (r.status == 200) {
        EXPECT_TRUE(fs::exists(w.target)) << r.body;
      } else {
        expect_error_record(w.command, r);
        EXPECT_FALSE(fs::exists(w.target)) << r.body;
      }
      std::error_code ignored;
      fs::remove(w.target, ignored);
    }
    auto booked = book();
    if (booked.status != 200) expect_error_record("create_order", booked);
    data_disk->free_space();
    out_disk->free_space();
    for (const auto& f : disk_files_under(root.path / "data")) EXPECT_FALSE(disk_temporary_name(f)) << f;
    for (const auto& f : disk_files_under(out())) EXPECT_FALSE(disk_temporary_name(f)) << f;
  }
  EXPECT_EQ(book().status, 200);
  ASSERT_NO_FATAL_FAILURE(stop());
  expect_database_whole();
}

// A loopback port free a moment ago.
std::uint16_t disk_free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST_F(FailingDiskProgram, AnInstrumentIsRefusedWhatCannotBeStoredAndWhatItSendsAgainIsStoredOnce) {
  using analyzers::testing::astm_frame;
  using analyzers::testing::TcpClient;
  auto booked = book();
  ASSERT_EQ(booked.status, 200) << booked.body;
  const std::string sample = disk_reply(booked.body).find("samples")->as_array().at(0).find("sample_no")->as_string();

  // One HL7 and one ASTM analyzer on loopback ports, each connected.
  const auto start_analyzer = [&](const std::string& name, const std::string& profile, std::uint16_t port) {
    const std::string transport =
        R"({"kind":"tcp_listen","bind":"127.0.0.1","port":)" + std::to_string(port) + R"(,"allowed_peers":[]})";
    auto saved = call("save_analyzer", owner + R"(,"id":null,"input":{"name":)" + disk_quoted(name) + R"(,"profile":)" +
                                           disk_quoted(profile) + R"(,"transport":)" + disk_quoted(transport) +
                                           R"(,"active":true}})");
    ASSERT_EQ(saved.status, 200) << saved.body;
    auto started = call("start_analyzer", owner + R"(,"id":)" + saved.body + "}");
    ASSERT_EQ(started.status, 200) << started.body;
  };
  const std::uint16_t hl7_port = disk_free_port(), astm_port = disk_free_port();
  ASSERT_NO_FATAL_FAILURE(
      start_analyzer("Chemistry", R"({"protocol":"hl7","code_map":{"GLU":"GLUCOSE FASTING"}})", hl7_port));
  ASSERT_NO_FATAL_FAILURE(
      start_analyzer("Chemistry 2", R"({"protocol":"astm","code_map":{"GLU":"GLUCOSE FASTING"}})", astm_port));
  TcpClient hl7(hl7_port), astm(astm_port);
  ASSERT_TRUE(hl7.connected() && astm.connected());
  hl7.set_timeout(30);
  astm.set_timeout(30);
  const std::string message =
      analyzers::mllp_wrap("MSH|^~\\&|ANALYZER|LAB1|||20240301100000||ORU^R01|71|P|2.3.1\rOBR|1||" + sample +
                           "\rOBX|1|NM|GLU||98|mg/dL||N|||F|||20240301100000\r");
  const auto hl7_answer = [&] {
    hl7.send(message);
    std::string ack;
    while (!ack.ends_with("\x1c\r")) {
      const std::string more = hl7.receive(1);
      if (more.empty()) break;
      ack += more;
    }
    const std::size_t msa = ack.find("MSA|");
    return msa == std::string::npos ? ack : ack.substr(msa, ack.size() - msa - 3);
  };
  // The ASTM message up to its last frame, acknowledged frame by frame.
  const std::vector<std::string> records = {"H|\\^&", "P|1", "O|1|" + sample, "R|1|^^^GLU^1|99|mg/dL||N||F", "L|1|N"};
  astm.send("\x05");
  ASSERT_EQ(astm.receive(1), "\x06");
  for (int i = 0; i < 4; ++i) {
    astm.send(astm_frame(i + 1, records[static_cast<std::size_t>(i)] + "\r"));
    ASSERT_EQ(astm.receive(1), "\x06") << i;
  }
  const std::string last = astm_frame(5, records[4] + "\r");

  // A backup folds the write-ahead log into the database, so the next
  // write needs fresh space.
  ASSERT_EQ(call("run_backup", owner + R"(,"dest":null})").status, 200);
  data_disk->fill();
  EXPECT_EQ(hl7_answer(), "MSA|AR|71");
  astm.send(last);
  EXPECT_EQ(astm.receive(1), "\x15");  // NAK

  data_disk->free_space();
  EXPECT_EQ(hl7_answer(), "MSA|AA|71");
  astm.send(last);
  EXPECT_EQ(astm.receive(1), "\x06");
  astm.send("\x04");
  const json::Value queue = disk_reply(call("analyzer_queue", owner + R"(,"include_unmatched":true})").body);
  std::vector<std::string> rows;
  for (const auto& r : queue.as_array()) {
    rows.push_back(r.find("sample_no")->as_string() + " " + r.find("value")->as_string() + " " +
                   r.find("status")->as_string());
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{sample + " 98 pending", sample + " 99 pending"}));
  const json::Value status = disk_reply(call("analyzer_status", owner + "}").body);
  for (const auto& s : status.as_array()) {
    ASSERT_TRUE(s.find("last_warning")->is_string());
    EXPECT_NE(s.find("last_warning")->as_string().find("full"), std::string::npos)
        << s.find("last_warning")->as_string();
  }
  ASSERT_NO_FATAL_FAILURE(stop());
  expect_database_whole();
}

}  // namespace
}  // namespace dv::desktop
