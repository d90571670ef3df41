// The printing commands over a scripted back end and a hand-moved clock: what
// reaches the back end, what the commands answer, how long they wait, and
// what a save_pdf leaves on disk.
#include "dv/platform/print_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "dv/core/uuid.h"
#include "dv/platform/print_fake.h"

namespace dv::platform {
namespace {

namespace fs = std::filesystem;
using Kind = FakePrintBackend::Call::Kind;
using Behaviour = FakePrintBackend::Behaviour;

constexpr char kOldPdf[] = "%PDF-1.4 the report printed yesterday";

// Read in binary so that the comparison is byte for byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Comparing the whole listing also reveals temporary files that a job left behind, which a check
// of the target alone would miss.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Runs the commands against a fake back end in simulated time. A sleep of the timer is only
// recorded and added to the clock, then after_sleep runs on the same thread, so a test can answer
// a job in the middle of a wait and a full minute passes at once. Member order matters: timer is
// built from clock, and own from dir.
struct PrintCommandsTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("dv-print-test-" + new_uuid_v7().to_string());
  ManualClock clock;
  std::vector<std::int64_t> sleeps;
  // Runs after each sleep, at the new time: the test's chance to act "later".
  std::function<void()> after_sleep;
  PrintTimer timer{clock, [this](std::int64_t ms) {
                     sleeps.push_back(ms);
                     clock.advance(ms);
                     if (after_sleep) after_sleep();
                   }};
  FakePrintBackend fake;
  // Neither folder is created here, so listings of dir show only what the commands leave there.
  // The test of refused paths creates own.data itself.
  OwnFolders own{dir / "data", dir / "config"};

  PrintCommandsTest() {
    fs::create_directories(dir);
    fake.printers = {{"Front desk", true}, {"Lab laser", false}};
  }
  ~PrintCommandsTest() override {
    // The overload with an error code keeps a failed cleanup from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string target() const { return (dir / "report.pdf").string(); }
  Result<bool> save(const std::string& path, double w = 210, double h = 297) {
    return run_save_pdf(fake, timer, own, path, w, h);
  }
  // Counts only sleeps of exactly kPdfPollMs, the looks at the growing file. The shorter sleeps
  // spent waiting for a job's answer are left out.
  std::size_t polls() const { return std::count(sleeps.begin(), sleeps.end(), kPdfPollMs); }
  std::vector<FakePrintBackend::Call> calls_of(Kind kind) const {
    std::vector<FakePrintBackend::Call> out;
    for (const auto& c : fake.calls()) {
      if (c.kind == kind) out.push_back(c);
    }
    return out;
  }
};

TEST(PaperPoints, MillimetresBecomePointsUnrounded) {
  // A point is 1/72 inch and an inch 25.4 mm, so 210 mm gives 210 x 72 / 25.4 = 595.2755905511812,
  // not the 595 often used for A4.
  EXPECT_EQ(paper_points(210, 297), (PaperPoints{595.2755905511812, 841.8897637795276}));
  EXPECT_EQ(paper_points(100, 50), (PaperPoints{283.46456692913387, 141.73228346456693}));
}

// ---- print_to ----

TEST_F(PrintCommandsTest, PrintToSetsThePaperOnlyWhenBothSidesAreGiven) {
  struct Case {
    std::optional<double> w, h;
    std::optional<PaperPoints> paper;
  };
  const Case cases[] = {
      {210, 297, PaperPoints{595.2755905511812, 841.8897637795276}},
      {210, std::nullopt, std::nullopt},
      {std::nullopt, 297, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      // one side alone is not checked: it is not used
      {5000, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh back end for each case keeps the record at two calls, of which the print job is the
    // second.
    FakePrintBackend backend;
    backend.printers = fake.printers;
    ASSERT_TRUE(run_print_to(backend, timer, "Lab laser", c.w, c.h));
    const auto calls = backend.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (FakePrintBackend::Call{Kind::PrintTo, "Lab laser", c.paper, {}}));
  }
}

TEST_F(PrintCommandsTest, PaperOutsideTenToThousandMillimetresIsRefusedBeforeAnyJob) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // Each pair breaks the range in its own way: just below, just above, zero, negative, not a
  // number, infinite. NaN needs its own case because it compares false with everything, so a test
  // for "less than 10 or more than 1000" would let it pass.
  const std::pair<double, double> bad[] = {{9.99, 297}, {210, 1000.01}, {0, 0}, {-210, 297}, {nan, 297}, {210, inf}};
  for (auto [w, h] : bad) {
    auto printed = run_print_to(fake, timer, "Lab laser", w, h);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error(), ApiError::internal("The paper size must be between 10 and 1000 mm on each side"));
    auto saved = save(target(), w, h);
    ASSERT_FALSE(saved);
    EXPECT_EQ(
        saved.error(),
        ApiError::internal("Could not create the PDF: the paper size must be between 10 and 1000 mm on each side"));
  }
  // Not one call was recorded, so the size is checked before the back end is used at all, even for
  // the printer's name.
  EXPECT_TRUE(fake.calls().empty());
  // The edges themselves are fine.
  EXPECT_TRUE(run_print_to(fake, timer, "Lab laser", 10, 1000));
  EXPECT_TRUE(save(target(), 1000, 10));
}

TEST_F(PrintCommandsTest, PrintToAnUnknownPrinterNamesItAndPostsNothing) {
  // The name must match exactly: case and a trailing space count, and an empty name does not fall
  // back to the default printer.
  for (std::string name : {"", "lab laser", "Lab laser ", "Nowhere"}) {
    auto r = run_print_to(fake, timer, name, std::nullopt, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ApiError::internal("Printer \"" + name + "\" is not on this computer"));
  }
  // Only print jobs are looked for, as other calls may have been recorded while the name was
  // checked.
  EXPECT_TRUE(calls_of(Kind::PrintTo).empty());
}

TEST_F(PrintCommandsTest, PrintToAnswersWhatTheJobAnswers) {
  // The job is refused when it is posted, so no answer will ever come. The text is passed on as it
  // is, without the "Could not create the PDF: " that save_pdf puts in front.
  fake.post_failure = "the main thread is gone";
  auto refused = run_print_to(fake, timer, "Front desk", std::nullopt, std::nullopt);
  EXPECT_EQ(refused.error(), ApiError::internal("the main thread is gone"));

  fake.post_failure.reset();
  fake.behaviour = Behaviour::Fail;
  fake.failure_text = "no window";
  EXPECT_EQ(run_print_to(fake, timer, "Front desk", std::nullopt, std::nullopt).error(),
            ApiError::internal("no window"));

  // A job that ends without answering is not waited for.
  fake.behaviour = Behaviour::Drop;
  EXPECT_EQ(run_print_to(fake, timer, "Front desk", std::nullopt, std::nullopt).error(),
            ApiError::internal("The printer did not answer"));
  // None of the three outcomes above slept even once: the clock has not moved.
  EXPECT_EQ(clock.now_ms(), 0);
}

TEST_F(PrintCommandsTest, PrintToWaitsSixtySecondsAndDropsALateAnswer) {
  fake.behaviour = Behaviour::Keep;
  auto r = run_print_to(fake, timer, "Front desk", std::nullopt, std::nullopt);
  EXPECT_EQ(r.error(), ApiError::internal("The printer did not answer"));
  // The wait ends exactly on the deadline; the last sleep does not run past it.
  EXPECT_EQ(clock.now_ms(), kPrintAnswerMs);
  ASSERT_EQ(fake.kept_print_jobs.size(), 1u);
  // The abandoned reply is how a job that is still queued can tell that its caller has left.
  EXPECT_TRUE(fake.kept_print_jobs[0].reply.abandoned());
  fake.kept_print_jobs[0].reply.send(std::nullopt);  // still prints later; the answer goes nowhere
}

TEST_F(PrintCommandsTest, PrintToTakesAnAnswerJustBeforeTheDeadline) {
  fake.behaviour = Behaviour::Keep;
  after_sleep = [this] {
    // Answers at the first wake-up within the last 20 ms. The command must look at the reply once
    // more after that sleep instead of giving up on the time alone.
    if (clock.now_ms() >= kPrintAnswerMs - 20 && !fake.kept_print_jobs.empty()) {
      fake.kept_print_jobs[0].reply.send(std::nullopt);
    }
  };
  EXPECT_TRUE(run_print_to(fake, timer, "Front desk", std::nullopt, std::nullopt));
  EXPECT_LT(clock.now_ms(), kPrintAnswerMs);
}

// ---- save_pdf ----

TEST_F(PrintCommandsTest, SavePdfWritesBesideTheTargetAndMovesTheFileIntoPlace) {
  // An old report is already there, so the test covers replacing a file and not just creating one.
  std::ofstream(target()) << kOldPdf;
  auto r = save(target(), 100, 50);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(*r);
  EXPECT_EQ(read_file(target()), fake.pdf_bytes);
  // The file the job wrote to was moved, not copied: only the target is left.
  EXPECT_EQ(names_in(dir), std::set<std::string>{"report.pdf"});

  const auto jobs = calls_of(Kind::SavePdf);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].paper, paper_points(100, 50));
  EXPECT_EQ(jobs[0].file.parent_path(), dir);  // same folder: the rename is one step
  // The job gets another name than the target, so the old report stays whole until the new one is
  // complete.
  EXPECT_NE(jobs[0].file, fs::path(target()));
  // The same size seen twice: the second look completes the watch.
  EXPECT_EQ(polls(), 2u);
}

TEST_F(PrintCommandsTest, TargetPathsThatAreRefused) {
  fs::create_directories(dir / "folder.pdf");
  // The link points to a file that does not exist. A check that followed it would see nothing
  // there and accept the path, and writing would then create elsewhere.pdf, which is looked for at
  // the end.
  fs::create_symlink(dir / "elsewhere.pdf", dir / "link.pdf");
  // Opening a FIFO for writing blocks until a reader comes, so this target has to be recognised by
  // its type, without opening it.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  fs::create_directories(own.data);
  const std::string d = dir.string();
  // Pairs of a path and the reason expected after the common prefix. In the NUL case the length 8
  // is given because a string built from the bare literal would stop after "/a"; the eight
  // characters are "/a", the NUL, "b" and ".pdf".
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "the path is not absolute"},
      {"", "the path is not absolute"},
      {d + "/report.txt", "the file name does not end in .pdf"},
      {d + "/report.pdf.txt", "the file name does not end in .pdf"},
      {d + "/reportpdf", "the file name does not end in .pdf"},
      {d + "/report.pdf/", "the path does not name a file"},
      {d + "/missing/report.pdf", "the folder " + d + "/missing does not exist"},
      {d + "/folder.pdf", "the path is a folder"},
      {d + "/link.pdf", "the path is a symbolic link"},
      {d + "/pipe.pdf", "the path is not a regular file"},
      {d + std::string("/a\0b.pdf", 8), "the path contains a NUL character"},
      {d + "/data/report.pdf", kOwnFolderReason},
  };
  for (const auto& [path, reason] : cases) {
    auto r = save(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), ApiError::internal("Could not create the PDF: " + reason)) << path;
  }
  // All of these were turned down before the back end heard of them.
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_FALSE(fs::exists(dir / "elsewhere.pdf"));
}

TEST_F(PrintCommandsTest, TheExtensionMatchesInAnyCase) {
  for (std::string name : {"A.PDF", "b.Pdf", "c.pDf"}) {
    ASSERT_TRUE(save((dir / name).string())) << name;
    EXPECT_EQ(read_file(dir / name), fake.pdf_bytes);
  }
}

// Every failure leaves an existing target as it was and no file of the job.
TEST_F(PrintCommandsTest, AFailedJobLeavesTheOldFileAndNothingElse) {
  // One way to fail: what labels the case in test output, script sets up the fake just before the
  // save, and message is the full error expected.
  struct Case {
    std::string what;
    std::function<void()> script;
    std::string message;
  };
  const Case cases[] = {
      {"refused", [this] { fake.post_failure = "cannot queue"; }, "Could not create the PDF: cannot queue"},
      {"job error",
       [this] {
         fake.behaviour = Behaviour::Fail;
         fake.failure_text = "no window";
       },
       "Could not create the PDF: no window"},
      {"job lost", [this] { fake.behaviour = Behaviour::Drop; }, "Could not create the PDF: PDF didn't start"},
      {"never started", [this] { fake.behaviour = Behaviour::Keep; }, "Could not create the PDF: PDF didn't start"},
      {"print system fails after starting",
       [this] {
         // An empty answer on reply means only that the job started; its end comes separately
         // through progress. Here the start succeeds at 20 ms and the error follows at the third
         // poll, so the command has to go on listening to progress while it watches the file.
         fake.behaviour = Behaviour::Keep;
         after_sleep = [this] {
           if (fake.kept_pdf_jobs.empty()) return;
           auto& job = fake.kept_pdf_jobs[0];
           if (clock.now_ms() == 20) {  // first look for the answer: started, half a file
             std::ofstream(job.file) << "%PDF-1.4 half";
             job.reply.send(std::nullopt);
           } else if (polls() == 3) {
             job.progress->finished("Error opening file: No space left on device");
           }
         };
       },
       "Could not create the PDF: Error opening file: No space left on device"},
      {"file keeps growing",
       [this] {
         // The print system reports success at once, but five more bytes arrive after each sleep.
         // No two looks see the same size, so the watch runs out: a finished report alone does not
         // complete the file.
         fake.behaviour = Behaviour::Keep;
         after_sleep = [this] {
           if (fake.kept_pdf_jobs.empty()) return;
           auto& job = fake.kept_pdf_jobs[0];
           if (clock.now_ms() == 20) {
             job.reply.send(std::nullopt);
             job.progress->finished(std::nullopt);
           }
           std::ofstream(job.file, std::ios::app) << "more ";
         };
       },
       "The PDF was not written — try Print → Save as PDF"},
      {"file never appears",
       [this] {
         // The job answers that it started, then neither writes a file nor reports an end.
         fake.behaviour = Behaviour::Keep;
         after_sleep = [this] {
           if (!fake.kept_pdf_jobs.empty()) fake.kept_pdf_jobs[0].reply.send(std::nullopt);
         };
       },
       "The PDF was not written — try Print → Save as PDF"},
  };
  for (const auto& c : cases) {
    // The cases share one fake and one clock, so everything is put back before the script runs.
    // The callbacks depend on it: they take kept job 0, compare the clock with 20 and count polls
    // from zero. A job left from the case before would be answered in place of the new one.
    fake.post_failure.reset();
    fake.behaviour = Behaviour::Succeed;
    fake.kept_pdf_jobs.clear();
    after_sleep = nullptr;
    sleeps.clear();
    clock.set(0);
    std::ofstream(target(), std::ios::trunc) << kOldPdf;
    c.script();
    auto r = save(target());
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), ApiError::internal(c.message)) << c.what;
    // The old report must survive byte for byte, and the listing below shows that the half-written
    // file is gone as well.
    EXPECT_EQ(read_file(target()), kOldPdf) << c.what;
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.pdf"}) << c.what;
  }
}

TEST_F(PrintCommandsTest, SavePdfWaitsTenSecondsForTheStartThenWatchesFifteen) {
  fake.behaviour = Behaviour::Keep;
  EXPECT_FALSE(save(target()));
  // Without an answer the command gives up at the start limit and never gets to watching the file.
  EXPECT_EQ(clock.now_ms(), kPdfStartMs);
  ASSERT_EQ(fake.kept_pdf_jobs.size(), 1u);
  // A job that runs late sees that nobody waits and must not write.
  EXPECT_TRUE(fake.kept_pdf_jobs[0].reply.abandoned());

  // Second half, from a clean state: the old job must go, because the callback answers kept job 0.
  fake.kept_pdf_jobs.clear();
  clock.set(0);
  sleeps.clear();
  after_sleep = [this] {
    if (!fake.kept_pdf_jobs.empty()) fake.kept_pdf_jobs[0].reply.send(std::nullopt);
  };
  EXPECT_EQ(save(target()).error(), ApiError::internal("The PDF was not written — try Print → Save as PDF"));
  EXPECT_EQ(polls(), static_cast<std::size_t>(kPdfPolls));
  // One sleep of 20 ms until the answer is seen, then the full number of polls.
  EXPECT_EQ(clock.now_ms(), 20 + kPdfPolls * kPdfPollMs);
}

TEST_F(PrintCommandsTest, AFileOfSteadySizeWaitsForThePrintSystemToFinish) {
  fake.behaviour = Behaviour::Keep;
  after_sleep = [this] {
    if (fake.kept_pdf_jobs.empty()) return;
    auto& job = fake.kept_pdf_jobs[0];
    // True only after the first sleep, so the file is written once and its size is the same at
    // every poll.
    if (clock.now_ms() == 20) {
      std::ofstream(job.file) << "%PDF-1.4 first pages";
      job.reply.send(std::nullopt);
    }
    // With a steady size, two polls would do if the print system had finished. It reports its end
    // only at the sixth, and the command must wait for that, or it could move a file into place
    // that has just its first pages.
    if (polls() == 6) job.progress->finished(std::nullopt);
  };
  ASSERT_TRUE(save(target()));
  EXPECT_EQ(polls(), 6u);
  EXPECT_EQ(read_file(target()), "%PDF-1.4 first pages");
}

TEST_F(PrintCommandsTest, AnEmptyFileIsNeverComplete) {
  // The fake still succeeds but writes no bytes. A size of zero is steady too, yet it must not
  // count as a finished PDF, and the empty file is removed.
  fake.pdf_bytes.clear();
  EXPECT_EQ(save(target()).error(), ApiError::internal("The PDF was not written — try Print → Save as PDF"));
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(PrintCommandsTest, WhatAJobWritesAfterTheCommandGaveUpIsRemoved) {
  fake.behaviour = Behaviour::Keep;
  after_sleep = [this] {
    if (!fake.kept_pdf_jobs.empty()) fake.kept_pdf_jobs[0].reply.send(std::nullopt);
  };
  ASSERT_FALSE(save(target()));
  // The job keeps its file path and progress after the command has returned, as a slow print
  // system would.
  auto& job = fake.kept_pdf_jobs.at(0);
  std::ofstream(job.file) << "%PDF-1.4 finally";
  // Nothing else runs between the write and the listing, so it is this call that removes the late
  // file.
  job.progress->finished(std::nullopt);
  EXPECT_TRUE(names_in(dir).empty());
}

// ---- print_page and list_printers ----

TEST_F(PrintCommandsTest, PrintPageAsksForTheDialog) {
  EXPECT_TRUE(run_print_page(fake));
  fake.dialog_failure = "no window";
  EXPECT_EQ(run_print_page(fake).error(), ApiError::internal("no window"));
  // The request that failed was recorded too, hence two.
  EXPECT_EQ(calls_of(Kind::PrintDialog).size(), 2u);
}

TEST_F(PrintCommandsTest, ListPrintersKeepsTheBackEndsOrder) {
  // Neither sorted nor free of duplicates, and the default is not first, so any reordering or
  // merging would show.
  fake.printers = {{"Zebra labels", false}, {"Accounts", true}, {"Accounts", true}};
  EXPECT_EQ(run_list_printers(fake), fake.printers);
}

}  // namespace
}  // namespace dv::platform
