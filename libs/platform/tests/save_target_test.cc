// The guard of files the user names, over a program's folders laid out as the
// program lays them out, with links, a FIFO and a device among the targets.
#include "dv/platform/save_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "dv/testing/temp_dir.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;

// Lays out two folders of the program, data and keys, beside a folder of the user's, all below one
// temporary root. The files exist with some content, so that targets which are already there can
// be tested as well as new ones. root must stay the first member, since the other paths are built
// from it.
struct SaveTargetTest : ::testing::Test {
  test_support::TempDir root;
  fs::path data = root.path / "data" / "in.dunmara.veyl";
  fs::path keys = root.path / "config" / "in.dunmara.veyl";
  fs::path out = root.path / "out";  // a folder the user chose
  OwnFolders own{data, keys};

  SaveTargetTest() {
    // Creating data / "logs" creates data itself on the way.
    for (const fs::path& folder : {data / "logs", keys, out}) fs::create_directories(folder);
    for (const fs::path& file : {data / "corvane.db", data / "corvane.db-wal", keys / "teskora-secrets-v1",
                                 out / "old.csv"}) {
      std::ofstream(file) << "kept";
    }
  }
};

TEST_F(SaveTargetTest, TheProgramsOwnFilesAndWhatIsNoPlainFileAreRefused) {
  // The first three links lead to single files, the next two to whole folders. A link as the last
  // part of a path is refused for being a link; a link further up is followed, and the folder it
  // leads to decides.
  fs::create_symlink(data / "corvane.db", out / "db-link");
  fs::create_symlink(data / "corvane.db-wal", out / "wal-link");
  fs::create_symlink(keys / "teskora-secrets-v1", out / "key-link");
  fs::create_symlink(data, out / "data-link");
  fs::create_symlink(keys, out / "keys-link");
  ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
  const std::string o = out.string();
  // The reason shows which rule answered. data itself is reported as the program's own and not as
  // a folder, while with a slash at the end it names no file. db-link is reported as a link
  // although it leads to the database, so its last part is not followed. Names that do not exist
  // yet, such as new.csv in data, are refused as well. The length 8 keeps the characters after the
  // NUL.
  const std::pair<std::string, std::string> cases[] = {
      {(data / "corvane.db").string(), kOwnFolderReason},
      {(data / "corvane.db-wal").string(), kOwnFolderReason},
      {(data / "logs" / "teskora.log").string(), kOwnFolderReason},
      {(data / "new.csv").string(), kOwnFolderReason},
      {data.string(), kOwnFolderReason},
      {data.string() + "/", "the path does not name a file"},
      {(keys / "teskora-secrets-v1").string(), kOwnFolderReason},
      {(keys / "key-store").string(), kOwnFolderReason},
      {keys.string(), kOwnFolderReason},
      {o + "/../data/in.dunmara.veyl/corvane.db", kOwnFolderReason},
      {o + "/data-link/corvane.db", kOwnFolderReason},
      {o + "/keys-link/teskora-secrets-v1", kOwnFolderReason},
      {o + "/db-link", "the path is a symbolic link"},
      {o + "/wal-link", "the path is a symbolic link"},
      {o + "/key-link", "the path is a symbolic link"},
      {o + "/data-link", "the path is a symbolic link"},
      {o, "the path is a folder"},
      {o + "/pipe", "the path is not a regular file"},
      {"/dev/null", "the path is not a regular file"},
      {"corvane.db", "the path is not absolute"},
      {"out/new.csv", "the path is not absolute"},
      {"", "the path is not absolute"},
      {o + "/..", "the path does not name a file"},
      {o + "/missing/new.csv", "the folder " + o + "/missing does not exist"},
      {o + "/old.csv/new.csv", "the folder " + o + "/old.csv does not exist"},
      {o + std::string("/a\0b.csv", 8), "the path contains a NUL character"},
      {o + "/line\nbreak.csv", "the path contains a line break"},
      {o + "/line\rbreak.csv", "the path contains a line break"},
  };
  for (const auto& [path, reason] : cases) {
    auto checked = check_save_target(path, own);
    // The text after the assertion is evaluated only when it fails, which is when checked holds a
    // path, so taking its string is valid here.
    ASSERT_FALSE(checked) << path << " -> " << checked->string();
    EXPECT_EQ(checked.error(), reason) << path;
  }
}

TEST_F(SaveTargetTest, OwnFoldersNamedThroughLinksAreResolvedToo) {
  fs::create_symlink(data, root.path / "data-alias");
  fs::create_symlink(keys, root.path / "keys-alias");
  // Here the program's folders are given as links and the targets by their real paths. The two
  // match only if the own folders are resolved as well, not just the target.
  const OwnFolders aliased{root.path / "data-alias", root.path / "keys-alias"};
  for (const fs::path& file : {data / "corvane.db", keys / "teskora-secrets-v1"}) {
    auto checked = check_save_target(file.string(), aliased);
    ASSERT_FALSE(checked) << file;
    EXPECT_EQ(checked.error(), kOwnFolderReason);
  }
}

TEST_F(SaveTargetTest, AcceptedTargetsComeBackWithTheirFolderResolved) {
  fs::create_symlink(out, root.path / "out-link");
  // Pairs of the path given and the place expected. The last one begins with the text of data but
  // leads to the folder above it, which is not the program's, so it must be accepted: what counts
  // is the resolved folder, not how the path begins.
  const std::pair<fs::path, fs::path> cases[] = {
      {out / "new.csv", out / "new.csv"},
      {out / "old.csv", out / "old.csv"},
      {root.path / "out-link" / "new.csv", out / "new.csv"},
      {out / "." / "new.csv", out / "new.csv"},
      {data / ".." / "beside.csv", data.parent_path() / "beside.csv"},
  };
  for (const auto& [path, target] : cases) {
    auto checked = check_save_target(path.string(), own);
    ASSERT_TRUE(checked) << path << ": " << checked.error();
    // Only the parent is made canonical, because new.csv does not exist and canonical fails on a
    // missing path. It is needed on the expected side too, as the temporary folder may itself lie
    // behind a link.
    EXPECT_EQ(*checked, fs::canonical(target.parent_path()) / target.filename()) << path;
  }
  // Without known folders only the target itself is checked.
  EXPECT_TRUE(check_save_target((data / "corvane.db").string(), OwnFolders{}));
}

TEST_F(SaveTargetTest, AFolderToWriteIntoIsTheUsersOwnExistingFolder) {
  // Unlike a target file, a folder may be named by a link. The link is followed first: this one is
  // refused for where it leads, and out-link further down is accepted.
  fs::create_symlink(data, out / "data-link");
  ASSERT_EQ(::mkfifo((out / "pipe").c_str(), 0600), 0);
  const std::string o = out.string();
  // Whatever is there but is no folder, such as a file, a FIFO or a device, gets the same reason
  // as a missing folder. The length 4 keeps the "b" after the NUL.
  const std::pair<std::string, std::string> refused[] = {
      {data.string(), kOwnFolderReason},
      {(data / "logs").string(), kOwnFolderReason},
      {keys.string(), kOwnFolderReason},
      {o + "/data-link", kOwnFolderReason},
      {o + "/missing", "the folder " + o + "/missing does not exist"},
      {o + "/old.csv", "the folder " + o + "/old.csv does not exist"},
      {o + "/pipe", "the folder " + o + "/pipe does not exist"},
      {"/dev/null", "the folder /dev/null does not exist"},
      {"out", "the path is not absolute"},
      {o + "/new\nfolder", "the path contains a line break"},
      {o + std::string("/a\0b", 4), "the path contains a NUL character"},
  };
  for (const auto& [path, reason] : refused) {
    auto checked = check_save_folder(path, own);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error(), reason) << path;
  }
  fs::create_symlink(out, root.path / "out-link");
  EXPECT_EQ(check_save_folder((root.path / "out-link").string(), own).value(), fs::canonical(out));
  // root holds both of the program's folders and is still accepted: the rule covers those folders
  // and what is inside them, not the folders above.
  EXPECT_EQ(check_save_folder(root.path.string(), own).value(), fs::canonical(root.path));
}

}  // namespace
}  // namespace dv::platform
