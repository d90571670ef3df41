// The benches' command line: values read into their fields, and every
// mistake refused before a long run starts with the defaults.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace dv::bench {
namespace {

// The initial values double as the defaults expected in the help text, so changing one means
// changing that test too.
struct Fields {
  std::filesystem::path data = "/work/data/month";
  std::string only;
  int runs = 3;
  std::uint64_t seed = 1;
  bool large = false;
  bool compare = true;
};

// The setters refer to f, not to the CommandLine, so returning it by value is fine as long as f
// outlives it.
CommandLine line_for(Fields& f) {
  CommandLine line("dv_some_bench", "Something timed.");
  line.value("--data", f.data, "DIR", "the generated lab")
      .value("--only", f.only, "TEXT", "the calls whose name holds this")
      .value("--runs", f.runs, "N", "runs of each step")
      .value("--seed", f.seed, "S", "the seed")
      .flag("--large", f.large, "a database over 1 GiB")
      .flag("--no-compare", f.compare, "skip the comparison", false);
  return line;
}

CommandLine::Read read(const CommandLine& line, std::vector<const char*> args) {
  // Reading starts at argv[1], so a program name has to fill the first place.
  args.insert(args.begin(), "dv_some_bench");
  return line.read(static_cast<int>(args.size()), args.data());
}

TEST(BenchCommandLine, ReadsValuesAndFlagsAndKeepsTheDefaultsOfTheRest) {
  Fields f;
  const CommandLine line = line_for(f);
  // Mixes values with both kinds of flag, one setting true and one setting false, and leaves out
  // --data and --seed so that their defaults can be checked.
  auto r = read(line, {"--runs", "7", "--large", "--only", "payment", "--no-compare", "--runs", "9"});
  EXPECT_EQ(r.outcome, CommandLine::Outcome::run) << r.error;
  EXPECT_EQ(f.runs, 9);  // the last of a repeated option
  EXPECT_EQ(f.only, "payment");
  EXPECT_TRUE(f.large);
  EXPECT_FALSE(f.compare);
  EXPECT_EQ(f.data, "/work/data/month");
  EXPECT_EQ(f.seed, 1u);

  Fields none;
  // With no arguments beyond the program name the reading loop does not run, which still counts as
  // a normal run.
  EXPECT_EQ(read(line_for(none), {}).outcome, CommandLine::Outcome::run);
  EXPECT_EQ(none.runs, 3);
}

TEST(BenchCommandLine, RefusesUnknownOptionsMissingValuesAndBadNumbers) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--rusn", "3"}, "unknown option --rusn"},
      {{"data"}, "unknown option data"},
      {{"--runs"}, "--runs needs a value (N)"},
      {{"--data", "--runs", "3"}, "--data needs a value (DIR)"},
      {{"--runs", "3x"}, "--runs takes a whole number, not \"3x\""},
      {{"--seed", "-1"}, "--seed takes a whole number, not \"-1\""},
      {{"--runs", ""}, "--runs takes a whole number, not \"\""},
  };
  for (const Case& c : cases) {
    // Fresh fields for each case, so that no value carries over from the one before.
    Fields f;
    auto r = read(line_for(f), c.args);
    EXPECT_EQ(r.outcome, CommandLine::Outcome::refused) << c.error;
    EXPECT_EQ(r.error, c.error);
    // In the "3x" and empty cases the setter ran and failed, so this shows that a failed parse
    // does not write to the field.
    EXPECT_EQ(f.runs, 3) << "a refused line leaves a bad number unread: " << c.error;
  }
}

TEST(BenchCommandLine, HelpListsEveryOptionWithItsDefault) {
  Fields f;
  const CommandLine line = line_for(f);
  // --runs 2 has already been stored when --help ends the reading, yet the help below must still
  // say 3, the value at declaration. --bogus comes after --help and so is not refused.
  EXPECT_EQ(read(line, {"--runs", "2", "--help", "--bogus"}).outcome, CommandLine::Outcome::help);
  EXPECT_EQ(line.help(),
            "usage: dv_some_bench [options]\n"
            "Something timed.\n"
            "\n"
            "options:\n"
            "  --data DIR    the generated lab (default /work/data/month)\n"
            "  --only TEXT   the calls whose name holds this\n"
            "  --runs N      runs of each step (default 3)\n"
            "  --seed S      the seed (default 1)\n"
            "  --large       a database over 1 GiB\n"
            "  --no-compare  skip the comparison\n"
            "  --help        print this and exit\n");
}

// The exits as a bench's main sees them.
TEST(BenchCommandLineDeathTest, HelpExitsZeroAndARefusalTwo) {
  Fields f;
  const CommandLine line = line_for(f);
  const char* help[] = {"dv_some_bench", "--help"};
  // The statement runs in a child process, so its exit does not end the test. The pattern is
  // matched against stderr; the help goes to stdout, so nothing is asked of it here.
  EXPECT_EXIT(line.read_or_exit(2, help), ::testing::ExitedWithCode(0), "");
  const char* wrong[] = {"dv_some_bench", "--large", "--rusn", "3"};
  // --large is accepted first, then --rusn is refused. The pattern covers the error, the blank
  // line and the start of the help, all on stderr.
  EXPECT_EXIT(line.read_or_exit(4, wrong), ::testing::ExitedWithCode(2),
              "dv_some_bench: unknown option --rusn\n\nusage: dv_some_bench");
}

}  // namespace
}  // namespace dv::bench
