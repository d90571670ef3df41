// The backup file: written, read back and decoded in both formats, and the
// reader's refusals of files that were damaged or made to look like backups.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "backup_test_support.h"
#include "dv/app/backup/backup_image.h"
#include "dv/core/json/reader.h"

namespace dv::backup {
namespace {

using namespace testing;
using app::testing::ServiceState;

// Runs on the restored copy's own connection, not the live database. The query must yield a row,
// since column 0 is read straight after the single step, so it suits aggregates such as count(*),
// which return one row even for an empty table.
std::int64_t count(RestoredImage& image, const std::string& sql) {
  auto st = image.conn().prepare(sql).value();
  EXPECT_TRUE(st.step().value());
  return st.column_int(0);
}

// Sorted because directory_iterator gives entries in no set order, and callers compare the result
// with an exact list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(BackupFile, EveryFormatRoundTripsAndLeavesOnlyTheFile) {
  // Formats 2 and 3 as written now; format 1 as earlier versions wrote it.
  for (std::uint32_t format : {2u, 3u, 1u}) {
    // Each round has its own service and folder, so the check for a single file in the folder
    // can't see a file from another format.
    SCOPED_TRACE(format);
    ServiceState s;
    s.add_user("rao", auth::Role::admin);
    auto keys = cheap_keys();
    auto folder = s.dir.path / "out";
    // The last argument of make_backup selects the format: kPagesFormat gives 3, kImageLimit gives
    // 2. Format 1 has a helper of its own, which returns the path directly.
    const fs::path made = format == 1 ? make_format1_backup(s, keys.keys, folder)
                                      : fs::path(make_backup(s, keys.keys, folder, format == 3 ? kPagesFormat : kImageLimit).path);
    EXPECT_TRUE(std::regex_match(made.filename().string(), std::regex(R"(Dunmara-\d{8}-\d{6}\.qmbak)")));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{made.filename().string()});

    // Two lines of header: the lab name's quote and line break are escaped.
    std::string bytes = slurp(made);
    // The magic is seven bytes, "QMBAK2" and a line feed, so the search for the header's end
    // starts at offset 7 and passes over the magic's own line feed. A raw line break in the lab
    // name would end the header early and the parse would fail.
    std::string magic = "QMBAK" + std::to_string(format) + "\n";
    ASSERT_TRUE(bytes.starts_with(magic));
    auto header_end = bytes.find('\n', magic.size());
    auto header = json::parse(bytes.substr(magic.size(), header_end - magic.size())).value();
    EXPECT_EQ(header.find("lab_name")->as_string(), "Sunrise \"Lab\"\nEast");
    EXPECT_EQ(header.find("format")->as_uint(), format);
    // Only format 2 states an image size; formats 1 and 3 carry 0 there.
    EXPECT_EQ(format != 2, header.find("plain_len")->as_uint() == 0);

    auto file = read_backup_file(made).value();
    // The payload is all that follows the second line feed: in a file of 1000 bytes with that line
    // feed at offset 400, 1000 - 400 - 1 = 599 bytes.
    EXPECT_EQ(file.manifest.payload_len, bytes.size() - header_end - 1);
    auto image = restore_backup_payload(file, parse_data_key(keys.keys.bmk).value(), folder).value();
    ASSERT_TRUE(check_restored_image(image));
    EXPECT_EQ(count(image, "SELECT count(*) FROM users"), 1);

    // A staged copy opens with the installation's key, not the data key.
    auto staged = s.dir.path / "restore-staged.db";
    std::array<std::uint8_t, 32> db_key{};
    db_key.fill(9);
    ASSERT_TRUE(rekey_restored_image(staged, image, db_key));
    EXPECT_TRUE(storage::open_database(staged, db_key));
    auto data_key = parse_data_key(keys.keys.bmk).value();
    // The data key must fail here, which shows that the staged file was encrypted anew and not
    // just copied out of the backup.
    EXPECT_FALSE(storage::open_database(staged, storage::DatabaseKey(data_key.bytes())));
  }
}

TEST(BackupFile, TheImageAliasIsFreeAfterEveryBackup) {
  ServiceState s;
  auto keys = cheap_keys();
  make_backup(s, keys.keys, s.dir.path / "a");
  auto g = s.lock();
  auto st = g.conn().prepare("SELECT count(*) FROM pragma_database_list WHERE name IN ('qmimg', 'export')").value();
  ASSERT_TRUE(st.step().value());
  EXPECT_EQ(st.column_int(0), 0);
}

// One good format 2 backup is the base of nearly every case, changed in one place at a time. No
// data key is passed to read_backup_file, so each refusal here comes before anything is decrypted.
TEST(BackupFile, HeaderAndPayloadRefusals) {
  ServiceState s;
  auto keys = cheap_keys();
  auto folder = s.dir.path / "out";
  auto made = make_backup(s, keys.keys, folder);
  const std::string good = slurp(made.path);
  const auto first_nl = good.find('\n');
  const auto second_nl = good.find('\n', first_nl + 1);
  const std::string header = good.substr(first_nl + 1, second_nl - first_nl - 1);
  const std::string payload = good.substr(second_nl + 1);
  // Replaces the first occurrence of a text that must be in the header, and leaves the payload as
  // it was. The checksum covers the payload alone, so an edited header still reaches the checks on
  // its fields.
  auto with_header = [&](const std::string& from, const std::string& to) {
    std::string h = header;
    auto at = h.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    h.replace(at, from.size(), to);
    return "QMBAK2\n" + h + "\n" + payload;
  };
  // The size differs from backup to backup, so the text to replace is built from the value in this
  // header.
  auto plain = json::parse(header).value().find("plain_len")->as_uint();
  std::string plain_text = "\"plain_len\":" + std::to_string(plain);
  std::string sha = json::parse(header).value().find("payload_sha256")->as_string();
  // The same digest in capitals: it is compared as text, so only the lower-case form matches.
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string flipped = good;
  // Flips one bit of the last payload byte. The length stays right, so only the checksum can tell.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);

  const std::string not_backup = "not a Dunmara Veyl backup file";
  // An empty message marks a file that must be accepted; otherwise the displayed error must match
  // exactly.
  struct Case {
    std::string name, bytes, message;
  };
  // Sizes are given in the header's own units: 2097152 KiB is 2 GiB, and 3221225472 bytes is 3
  // GiB. DEFLATE expands at most about 1032 to 1, so 1033 times the payload's size can't be
  // reached by any stream. In "magic 1, format 2", substr(6) keeps the line feed, so only the
  // digit disagrees with the header.
  std::vector<Case> cases = {
      {"crlf magic", "QMBAK2\r\n" + good.substr(first_nl + 1), ""},
      {"extra key", with_header("{", "{\"extra\":1,"), ""},
      {"leading space", " " + good, not_backup},
      {"empty file", "", not_backup},
      {"magic 1, format 2", "QMBAK1" + good.substr(6), not_backup},
      {"missing plain_len", with_header(plain_text + ",", ""), not_backup},
      {"format as text", with_header("\"format\":2", "\"format\":\"2\""), not_backup},
      {"long first line", std::string(100, 'Q') + "\n", not_backup},
      {"one byte changed", flipped, "backup file is damaged: checksum mismatch"},
      {"truncated", good.substr(0, good.size() - 1), "backup file is damaged: checksum mismatch"},
      {"upper-case digest", with_header(sha, upper), "backup file is damaged: checksum mismatch"},
      {"memory cost 0", with_header("\"m_kib\":8", "\"m_kib\":0"), "backup file is damaged: key derivation settings out of range"},
      {"memory cost 2 GiB", with_header("\"m_kib\":8", "\"m_kib\":2097152"), "backup file is damaged: key derivation settings out of range"},
      {"17 passes", with_header("\"t\":1", "\"t\":17"), "backup file is damaged: key derivation settings out of range"},
      {"0 lanes", with_header("\"p\":1", "\"p\":0"), "backup file is damaged: key derivation settings out of range"},
      {"empty image", with_header(plain_text, "\"plain_len\":0"), "backup file is damaged: image size out of range"},
      {"image of 3 GiB", with_header(plain_text, "\"plain_len\":3221225472"), "backup file is damaged: image size out of range"},
      {"image beyond DEFLATE's ratio", with_header(plain_text, "\"plain_len\":" + std::to_string(1033 * payload.size())),
       "backup file is damaged: image size out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = folder / "case.qmbak";
    spit(path, c.bytes);
    auto read = read_backup_file(path);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << display_backup_error(read.error());
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(display_backup_error(read.error()), c.message);
    }
  }
  // The manifest as an array of its thirteen values in order.
  auto v = json::parse(header).value();
  // An array has no keys to match, so the values must be written in the order in which the header
  // holds its fields.
  json::Writer w;
  w.begin_array();
  for (const auto& [k, value] : v.as_object()) w.value(value);
  w.end_array();
  spit(folder / "array.qmbak", "QMBAK2\n" + w.take() + "\n" + payload);
  EXPECT_TRUE(read_backup_file(folder / "array.qmbak"));
  // A folder is not a backup file, nor is a FIFO that no one writes (its
  // open must not wait) or a device.
  EXPECT_EQ(display_backup_error(read_backup_file(folder).error()), not_backup);
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(display_backup_error(read_backup_file(folder / "pipe").error()), not_backup);
  // This device never ends and never yields a line feed, so reading on in search of one would not
  // return.
  EXPECT_EQ(display_backup_error(read_backup_file("/dev/zero").error()), not_backup);
}

// write_format2 wraps any stream and stated size in a file that read_backup_file accepts, so each
// failure below arises while the payload is restored. The true image is 5000 bytes: stating 5001
// leaves one byte unfilled, and stating 4999 leaves one over. In the run of 0xff bytes, the first
// block has type 3, which DEFLATE reserves.
TEST(BackupFile, TheImageMustEndExactlyAtItsStatedSize) {
  ServiceState s;
  auto keys = cheap_keys();
  auto data_key = parse_data_key(keys.keys.bmk).value();
  auto folder = s.dir.path;
  std::string plain(5000, 'x');
  std::string compressed = raw_deflate(plain);
  struct Case {
    std::string name;
    std::string compressed;
    std::uint64_t plain_len;
    std::string message;
  };
  std::vector<Case> cases = {
      {"stated one byte more", compressed, 5001, "backup file is damaged: database: failed to fill whole buffer"},
      {"stated one byte less", compressed, 4999, "backup file is damaged: database: image is longer than stated"},
      {"stream cut short", compressed.substr(0, compressed.size() / 2), 5000,
       "backup file is damaged: database: incomplete deflate stream"},
      {"not a stream", std::string(40, '\xff'), 5000, "backup file is damaged: database: corrupt deflate stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_format2(folder / "x.qmbak", keys.keys, c.compressed, c.plain_len);
    auto file = read_backup_file(folder / "x.qmbak").value();
    auto image = restore_backup_payload(file, data_key, folder);
    ASSERT_FALSE(image);
    EXPECT_EQ(display_backup_error(image.error()), c.message);
  }
  // Under another data key the payload does not open.
  write_format2(folder / "x.qmbak", keys.keys, compressed, 5000);
  auto file = read_backup_file(folder / "x.qmbak").value();
  auto other = parse_data_key(cheap_keys().keys.bmk).value();
  EXPECT_EQ(display_backup_error(restore_backup_payload(file, other, folder).error()),
            "backup file is damaged: payload does not decrypt");
  // The right key, but the inflated bytes are no database.
  auto image = restore_backup_payload(file, data_key, folder);
  // Two outcomes are allowed: the restore itself refuses, or it returns an image that the check
  // must then refuse.
  if (image) EXPECT_FALSE(check_restored_image(*image));
}

TEST(BackupFile, AFormatOneRestoreLeavesNoTemporaryFile) {
  ServiceState s;
  auto keys = cheap_keys();
  auto folder = s.dir.path / "out";
  auto made = make_format1_backup(s, keys.keys, folder);
  auto work = s.dir.path / "work";
  // A folder apart from the backup's own, so that whatever appears in it comes from the restore.
  fs::create_directories(work);
  auto file = read_backup_file(made).value();
  {
    // For format 1 the restored image keeps a file in the work folder while it lives. The inner
    // scope ends that life, so the last check covers both this restore and the failed one after
    // it.
    auto image = restore_backup_payload(file, parse_data_key(keys.keys.bmk).value(), work).value();
    EXPECT_FALSE(fs::is_empty(work));
  }
  auto wrong = restore_backup_payload(file, parse_data_key(cheap_keys().keys.bmk).value(), work);
  ASSERT_FALSE(wrong);
  // With format 1 a wrong key shows up as a database that does not open, not as a payload that
  // does not decrypt.
  EXPECT_EQ(display_backup_error(wrong.error()), "wrong database key or not a Dunmara Veyl database");
  EXPECT_TRUE(fs::is_empty(work));
}

TEST(BackupFile, ACopyIsVerifiedUnderItsOwnName) {
  ServiceState s;
  auto keys = cheap_keys();
  auto made = make_backup(s, keys.keys, s.dir.path / "out");
  // The data key is passed along because the copy is verified after it is written. The target
  // folders don't exist yet and are made on the way.
  auto copy = copy_backup_file(made.path, s.dir.path / "drive" / "Dunmara-Backups", keys.keys.bmk).value();
  EXPECT_EQ(fs::path(copy.path).filename(), fs::path(made.path).filename());
  EXPECT_EQ(slurp(copy.path), slurp(made.path));
  auto other = cheap_keys();
  EXPECT_FALSE(copy_backup_file(made.path, s.dir.path / "other", other.keys.bmk));
  // A copy that fails its check is removed, but its folder stays: is_empty would throw if the
  // folder were missing.
  EXPECT_TRUE(fs::is_empty(s.dir.path / "other"));
}

}  // namespace
}  // namespace dv::backup
