// End-to-end tests: run the built logconv on real files in a fresh temporary directory, with TZ
// set for the zone, and check the exit status, every standard error line, that standard output
// stays empty, and the output file byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view Binary = LOGCONV_BINARY;
constexpr std::string_view Runner = LOGCONV_RUNNER;
constexpr std::string_view TestData = LOGCONV_TEST_DATA;

// The binary runs through an emulator (wine) in the Windows cross build. Facts that hold only
// on POSIX (device files, strerror wording, permission bits, zone data before 2000) are then
// skipped.
bool UnderEmulator() { return !Runner.empty(); }

#define SKIP_UNDER_EMULATOR(why) \
  if (UnderEmulator()) GTEST_SKIP() << "POSIX only: " << why

// The exit status from std::system's result, or -1 when the process did not exit normally.
int ExitStatus(int systemResult) {
  if (systemResult == -1 || !WIFEXITED(systemResult)) return -1;
  return WEXITSTATUS(systemResult);
}

std::string Fixture(std::string_view name) {
  const fs::path path = fs::path(TestData) / name;
  EXPECT_TRUE(fs::exists(path)) << path;
  return ReadBytes(path);
}

// "YYYY/MM/DD HH:MM:SS " at the start of a diagnostic line.
const std::regex& PrefixPattern() {
  static const std::regex pattern(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  return pattern;
}
constexpr std::size_t PrefixLength = 20;

struct RunResult {
  int Status = -1;
  std::string Stderr;  // the raw bytes
  std::string Stdout;
  // Each diagnostic line's message, its date-and-time prefix cut. A line without a prefix
  // continues the message before it (after a line feed); one with nothing before it, or bytes
  // after the last line feed, show up as "<...>" entries so that comparisons fail.
  std::vector<std::string> Messages;
  std::vector<std::string> Prefixes;
};

void SplitMessages(RunResult& run) {
  std::string_view rest = run.Stderr;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
      run.Messages.push_back("<unterminated>" + std::string(rest));
      return;
    }
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (std::regex_search(line, PrefixPattern())) {
      run.Prefixes.push_back(line.substr(0, PrefixLength));
      run.Messages.push_back(line.substr(PrefixLength));
    } else if (!run.Messages.empty()) {
      run.Messages.back() += "\n" + line;
    } else {
      run.Messages.push_back("<no prefix>" + line);
    }
  }
}

using Lines = std::vector<std::string>;

Lines Success(std::size_t count) {
  return {"processing...", std::to_string(count) + " log entries wrote"};
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = MakeTempDirectory("logconv-cli-");
    ASSERT_FALSE(Root.empty());
    Work = Root / "work";
    fs::create_directory(Work);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!Root.empty()) fs::remove_all(Root, ignored);
  }

  // Runs `[feed |] TZ=zone logconv args` in the work directory. Each argument is quoted
  // as one word.
  RunResult Logconv(const std::vector<std::string>& arguments, std::string_view zone = "UTC",
                    std::string_view feed = {}) {
    std::string command = "cd " + Quote(Work.string()) + " && ";
    if (!feed.empty()) command += std::string(feed) + " | ";
    command += "TZ=" + Quote(zone) + " ";
    if (!Runner.empty()) command += std::string(Runner) + " ";
    command += Quote(Binary);
    for (const std::string& argument : arguments) {
      command += ' ';
      command += Quote(argument);
    }
    command +=
        " 2>" + Quote(Root.string() + "/stderr.txt") + " >" + Quote(Root.string() + "/stdout.txt");
    RunResult run;
    run.Status = Shell(command);
    run.Stderr = ReadBytes(Root / "stderr.txt");
    run.Stdout = ReadBytes(Root / "stdout.txt");
    SplitMessages(run);
    return run;
  }

  // Writes `exportBytes` to in.json and converts it to out.csv.
  RunResult Convert(std::string_view exportBytes, std::string_view zone = "UTC") {
    Write("in.json", exportBytes);
    return Logconv({"in.json", "out.csv"}, zone);
  }

  // Runs the shell commands `setUp` (a limit, say), then `TZ=UTC logconv arguments` in the work
  // directory, standard error captured; `arguments` is shell text.
  RunResult LogconvAfter(const std::string& setUp, const std::string& arguments) {
    RunResult run;
    run.Status =
        Shell("cd " + Quote(Work.string()) + " && " + setUp + " && TZ=UTC " + Quote(Binary) + " " +
              arguments + " 2>" + Quote(Root.string() + "/stderr.txt"));
    run.Stderr = ReadBytes(Root / "stderr.txt");
    SplitMessages(run);
    return run;
  }

  void Write(std::string_view name, std::string_view bytes) { WriteBytes(Work / name, bytes); }
  std::string Read(std::string_view name) { return ReadBytes(Work / name); }
  bool Exists(std::string_view name) { return fs::exists(Work / name); }

  // The names in the work directory, sorted.
  Lines Listing() {
    Lines names;
    for (const auto& entry : fs::directory_iterator(Work)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `script` with the POSIX shell and returns its exit status.
  int Shell(const std::string& script) { return ExitStatus(std::system(script.c_str())); }

  fs::path Root;  // the temporary directory
  fs::path Work;  // the directory each run starts in
};

// An open failure: "open PATH: " and the system's text. Under wine the wording differs
// ("File not found."), so only a non-empty text is required there.
void ExpectOpenFailure(const std::string& message, const std::string& path,
                       const std::string& posixText) {
  const std::string head = "open " + path + ": ";
  if (UnderEmulator()) {
    EXPECT_EQ(message.substr(0, head.size()), head);
    EXPECT_GT(message.size(), head.size()) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  } else {
    EXPECT_EQ(message, head + posixText);
  }
}

// ---- command line, run sequence and messages ----

TEST_F(Cli, TooFewPathsPrintUsageOnTwoLines) {
  Write("in.json", "[]");
  const std::vector<std::vector<std::string>> rows = {{}, {"in.json"}, {"out.csv"}};
  for (const auto& arguments : rows) {
    SCOPED_TRACE(arguments.size());
    const RunResult run = Logconv(arguments);
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Messages.size(), 1u) << run.Stderr;
    const std::string& usage = run.Messages[0];
    if (UnderEmulator()) {
      // wine passes the program's full DOS path as argument 0.
      EXPECT_TRUE(std::regex_match(usage, std::regex("Usage: .*logconv(\\.exe)? FILE\\.json\n"
                                                     " OUTPUT\\.csv")))
          << usage;
    } else {
      EXPECT_EQ(usage, "Usage: " + std::string(Binary) + " FILE.json\n OUTPUT.csv");
    }
    // Exactly two lines, the second without a prefix and starting with a space.
    EXPECT_TRUE(run.Stderr.ends_with("\n OUTPUT.csv\n")) << run.Stderr;
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(Listing(), Lines{"in.json"});
  }
}

TEST_F(Cli, PathsAfterTheSecondAreIgnored) {
  Write("in.json", R"([{"Ip":"10.0.0.1","Name":"a","Port":80}])");
  const RunResult three = Logconv({"in.json", "out.csv", "extra.csv", "more"});
  EXPECT_EQ(three.Status, 0);
  EXPECT_EQ(three.Messages, Success(1));
  EXPECT_EQ(three.Stdout, "");
  EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;10.0.0.1;a;80");
  EXPECT_FALSE(Exists("extra.csv"));
  EXPECT_FALSE(Exists("more"));
}

TEST_F(Cli, MissingExportReportsOnlyTheOpenFailure) {
  const std::vector<std::string> rows = {"missing.json", "no such dir/in.json",
                                         "d\xc3\xa9j\xc3\xa0 vu's.json"};
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    const RunResult run = Logconv({path, "out.csv"});
    EXPECT_EQ(run.Status, 1);
    ASSERT_EQ(run.Messages.size(), 1u) << run.Stderr;  // no "processing..."
    ExpectOpenFailure(run.Messages[0], path, "No such file or directory");
    EXPECT_EQ(run.Stdout, "");
    EXPECT_FALSE(Exists("out.csv"));
  }
}

TEST_F(Cli, MalformedExportLeavesAnExistingOutputAlone) {
  Write("out.csv", "old\ncontent");
  const RunResult run = Convert(R"([{"Ip":"10.0.0.1"},])");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages,
            (Lines{"processing...", "invalid character ']' looking for beginning of value"}));
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(Read("out.csv"), "old\ncontent");
}

TEST_F(Cli, MalformedExportDoesNotCreateTheOutput) {
  const RunResult run = Convert(R"([{"Port":"80"}])");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages,
            (Lines{"processing...", "json: cannot unmarshal string into Json.Port of type int64"}));
  EXPECT_FALSE(Exists("out.csv"));
}

TEST_F(Cli, OutputInAMissingDirectory) {
  Write("in.json", R"([{"Ip":"10.0.0.1"}])");
  const RunResult missing = Logconv({"in.json", "no-such-dir/out.csv"});
  EXPECT_EQ(missing.Status, 1);
  ASSERT_EQ(missing.Messages.size(), 2u) << missing.Stderr;
  EXPECT_EQ(missing.Messages[0], "processing...");
  ExpectOpenFailure(missing.Messages[1], "no-such-dir/out.csv", "No such file or directory");
  EXPECT_EQ(missing.Stdout, "");
  EXPECT_FALSE(Exists("no-such-dir"));
}

TEST_F(Cli, OutputThatIsADirectory) {
  SKIP_UNDER_EMULATOR("strerror wording");
  fs::create_directory(Work / "outdir");
  Write("in.json", "[]");
  const RunResult run = Logconv({"in.json", "outdir"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "open outdir: Is a directory"}));
}

TEST_F(Cli, ExportThatIsADirectoryFailsToRead) {
  SKIP_UNDER_EMULATOR("a directory opens for reading on POSIX only");
  fs::create_directory(Work / "exportdir");
  const RunResult run = Logconv({"exportdir", "out.csv"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "read exportdir: Is a directory"}));
  EXPECT_FALSE(Exists("out.csv"));
}

TEST_F(Cli, EmptyListsGiveAnEmptyOutput) {
  const std::vector<std::string> rows = {"[]", "null", " \n[ ]\n", "[] trailing text", "null,null"};
  for (const std::string& exportBytes : rows) {
    SCOPED_TRACE(exportBytes);
    Write("out.csv", "previous content\n");  // truncated
    const RunResult run = Convert(exportBytes);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Messages, Success(0));
    EXPECT_EQ(run.Stdout, "");
    EXPECT_TRUE(Exists("out.csv"));
    EXPECT_EQ(Read("out.csv"), "");
  }
  // A new output file is created even when nothing goes into it.
  fs::remove(Work / "out.csv");
  const RunResult run = Convert("[]");
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(Exists("out.csv"));
  EXPECT_EQ(Read("out.csv"), "");
}

TEST_F(Cli, OneEntryKeepsTheCountWording) {
  const RunResult run = Convert(R"([{"Ip":"10.0.0.1","Name":"a","Port":80,"Timestamp":60}])");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(1));
  EXPECT_EQ(Read("out.csv"), "1970-01-01T00:01:00Z;10.0.0.1;a;80");
}

TEST_F(Cli, SuccessfulRunWritesExactlyTwoLines) {
  const RunResult run = Convert(R"([{"Ip":"a"},{"Ip":"b"},{"Ip":"c"}])");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Stdout, "");
  EXPECT_EQ(run.Messages, Success(3));
  // Two prefixed lines, bare line feeds, nothing else.
  ASSERT_EQ(run.Prefixes.size(), 2u);
  EXPECT_EQ(run.Stderr,
            run.Prefixes[0] + "processing...\n" + run.Prefixes[1] + "3 log entries wrote\n");
}

TEST_F(Cli, PrefixIsTheLocalDateAndTime) {
  // Asia/Kolkata has been five and a half hours east of UTC, without daylight saving, since
  // 1945, so the expected prefix follows from the UTC clock.
  const std::time_t before = std::time(nullptr);
  const RunResult run = Logconv({}, "Asia/Kolkata");
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.Prefixes.size(), 1u) << run.Stderr;
  bool matched = false;
  for (std::time_t t = before - 1; t <= after + 1; ++t) {
    const std::time_t local = t + 19800;
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", std::gmtime(&local));
    matched = matched || run.Prefixes[0] == text;
  }
  EXPECT_TRUE(matched) << run.Prefixes[0];
}

TEST_F(Cli, SamePathForExportAndOutput) {
  Write("data.json", R"([{"Ip":"10.0.0.1","Name":"a","Port":80},{"Ip":"10.0.0.2"}])");
  const RunResult run = Logconv({"data.json", "data.json"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(2));
  EXPECT_EQ(Read("data.json"),
            "1970-01-01T00:00:00Z;10.0.0.1;a;80\n1970-01-01T00:00:00Z;10.0.0.2;null;0");
}

TEST_F(Cli, LongerOldOutputIsTruncated) {
  Write("out.csv", std::string(10000, 'x'));
  const RunResult run = Convert(R"([{"Ip":"10.0.0.1"}])");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;10.0.0.1;null;0");
}

TEST_F(Cli, NewOutputIsCreatedWithMode0755AndAnOldOneKeepsItsMode) {
  SKIP_UNDER_EMULATOR("permission bits");
  Write("in.json", "[]");
  // With umask 0 the file gets the bits exactly as requested.
  ASSERT_EQ(Shell("cd " + Quote(Work.string()) + " && umask 0 && " + Quote(Binary) +
                  " in.json new.csv 2>/dev/null"),
            0);
  EXPECT_EQ(fs::status(Work / "new.csv").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);

  Write("old.csv", "old");
  fs::permissions(Work / "old.csv", fs::perms::owner_read | fs::perms::owner_write);
  const RunResult run = Logconv({"in.json", "old.csv"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Read("old.csv"), "");
  EXPECT_EQ(fs::status(Work / "old.csv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(Cli, FailingWriteIsReportedWithoutACountLine) {
  SKIP_UNDER_EMULATOR("/dev/full");
  Write("in.json", R"([{"Ip":"10.0.0.1"}])");
  const RunResult run = Logconv({"in.json", "/dev/full"});
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "write /dev/full: No space left on device"}));
  EXPECT_EQ(run.Stdout, "");

  // Nothing to write: nothing fails.
  Write("empty.json", "[]");
  const RunResult empty = Logconv({"empty.json", "/dev/full"});
  EXPECT_EQ(empty.Status, 0);
  EXPECT_EQ(empty.Messages, Success(0));
}

TEST_F(Cli, RunningOutOfMemoryIsAFailureNotACrash) {
  SKIP_UNDER_EMULATOR("ulimit and a FIFO");
#ifdef LOGCONV_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  // A Name of 300 MB from a FIFO, under a limit of 192 MiB of address space: there is no room
  // to keep it. The writer starts before the limit is set.
  const RunResult run = LogconvAfter(
      "mkfifo big.json && { (printf '[{\"Name\":\"'; head -c 300000000 /dev/zero | tr '\\0' a; "
      "printf '\"}]') >big.json 2>/dev/null & } && ulimit -v 196608",
      "big.json out.csv");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "out of memory"}));
  EXPECT_FALSE(fs::exists(Work / "out.csv"));
}

TEST_F(Cli, ValueBeforeAHoleLargerThanMemoryIsRead) {
  SKIP_UNDER_EMULATOR("ulimit and sparse files");
#ifdef LOGCONV_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  // A value, then a hole of 4 GiB, under a limit of 512 MiB of address space: the file cannot be
  // held whole, and need not be, as a pipe would not be read past the value either.
  Write("big.json", R"([{"Ip":"a"}])");
  ASSERT_EQ(Shell("truncate -s 4G " + Quote(Work.string() + "/big.json")), 0);
  const RunResult run = LogconvAfter("ulimit -v 524288", "big.json out.csv");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(1));
  EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;a;null;0");
}

TEST_F(Cli, RunningOutOfMemoryForTheRecordsLeavesTheOutputAlone) {
  SKIP_UNDER_EMULATOR("ulimit");
#ifdef LOGCONV_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  // An Ip and a Name of 120 MiB each fit in 420 MiB of address space while they are read and
  // kept, but not once more in the record that has to be built for them.
  {
    std::ofstream out(Work / "in.json", std::ios::binary);
    const std::string block(1 << 20, 'x');
    out << R"([{"Ip":")";
    for (int i = 0; i < 120; ++i) out << block;
    out << R"(","Name":")";
    for (int i = 0; i < 120; ++i) out << block;
    out << R"("}])";
  }
  Write("out.csv", "old\n");
  const RunResult run = LogconvAfter("ulimit -v 430080", "in.json out.csv");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "out of memory"}));
  EXPECT_EQ(Read("out.csv"), "old\n");
}

TEST_F(Cli, RunningOutOfMemoryAtAnyPointEndsWithOutOfMemory) {
  SKIP_UNDER_EMULATOR("ulimit");
#ifdef LOGCONV_SANITIZED
  GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#endif
  Write("in.json", R"([{"Ip":"10.0.0.1"}])");
  enum class Ending { NotLoaded, OutOfMemoryAtOnce, OutOfMemoryAfterProcessing, Converted };
  // One run under a limit of `kib` KiB of address space. The dynamic loader giving up before
  // the program starts is the one ending that is not the program's own; anything but that, a
  // run that says "out of memory" and leaves no output, or a complete run fails the test.
  auto runUnder = [this](int kib) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    fs::remove(Work / "out.csv");
    const RunResult run = LogconvAfter("ulimit -v " + std::to_string(kib), "in.json out.csv");
    // The loader's own message, without a date and time, and the status it ends with.
    if (run.Status == 127 && run.Prefixes.empty()) return Ending::NotLoaded;
    if (run.Status == 0) {
      EXPECT_EQ(run.Messages, Success(1));
      EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;10.0.0.1;null;0");
      return Ending::Converted;
    }
    EXPECT_EQ(run.Status, 1) << run.Stderr;
    EXPECT_FALSE(Exists("out.csv"));
    if (run.Messages == Lines{"out of memory"}) return Ending::OutOfMemoryAtOnce;
    EXPECT_EQ(run.Messages, (Lines{"processing...", "out of memory"})) << run.Stderr;
    return Ending::OutOfMemoryAfterProcessing;
  };

  // The first limit, in steps of 256 KiB, at which the loader can map the program and its
  // libraries (some megabytes, more for a debug build).
  int loaded = 1024;
  while (loaded < (64 << 10) && runUnder(loaded) == Ending::NotLoaded) loaded += 256;
  ASSERT_LT(loaded, 64 << 10) << "the program was never loaded";
  // Page by page around it: the program starts, but its first allocations fail, from copying
  // the arguments on, and so did the runtime's reserve for exceptions, made before main.
  std::map<Ending, int> seen;
  for (int kib = loaded - 256; kib <= loaded + 512 && !HasFailure(); kib += 4)
    ++seen[runUnder(kib)];
  // Then doubling, until there is room for the export and its records.
  for (int kib = loaded + 512; kib <= (1 << 20) && !seen[Ending::Converted] && !HasFailure();
       kib *= 2) {
    ++seen[runUnder(kib)];
  }
  EXPECT_GT(seen[Ending::OutOfMemoryAtOnce], 0);
  EXPECT_GT(seen[Ending::OutOfMemoryAfterProcessing], 0);
  EXPECT_GT(seen[Ending::Converted], 0);
}

TEST_F(Cli, EachLineAndEachRecordIsOneWrite) {
  SKIP_UNDER_EMULATOR("strace");
  if (Shell("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace is not usable";
  Write("in.json", R"([{"Ip":"a"},{"Ip":"bb"},{"Ip":"ccc"}])");
  // The byte counts of the write calls on standard error ("stderr") and on the output file
  // while it is open ("out.csv"). Writes elsewhere (a sanitizer's own) do not count.
  auto writes = [this](const std::string& arguments) {
    const std::string script =
        "cd " + Quote(Work.string()) +
        " && TZ=UTC ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=openat,close,write"
        " -e signal=none -o " +
        Quote(Root.string() + "/trace.txt") + " " + Quote(Binary) + " " + arguments + " 2>" +
        Quote(Root.string() + "/stderr.txt");
    static_cast<void>(Shell(script));
    std::map<std::string, std::vector<int>> counts;
    std::istringstream trace(ReadBytes(Root / "trace.txt"));
    const std::regex open(R"(^openat\(AT_FDCWD, "out\.csv", .*\) = (\d+))");
    const std::regex close(R"(^close\((\d+)\))");
    const std::regex write(R"(^write\((\d+), .*, (\d+)\) += (-?\d+))");
    int output = -1;
    for (std::string line; std::getline(trace, line);) {
      std::smatch match;
      if (std::regex_search(line, match, open)) {
        output = std::atoi(match.str(1).c_str());
      } else if (std::regex_search(line, match, close)) {
        if (std::atoi(match.str(1).c_str()) == output) output = -1;
      } else if (std::regex_search(line, match, write)) {
        const int descriptor = std::atoi(match.str(1).c_str());
        const int count = std::atoi(match.str(2).c_str());
        if (descriptor == 2) counts["stderr"].push_back(count);
        if (descriptor == output) counts["out.csv"].push_back(count);
      }
    }
    return counts;
  };

  std::map<std::string, std::vector<int>> success = writes("in.json out.csv");
  const std::string stderrBytes = ReadBytes(Root / "stderr.txt");
  const int firstLine = static_cast<int>(stderrBytes.find('\n') + 1);
  EXPECT_EQ(success["stderr"],
            (std::vector<int>{firstLine, static_cast<int>(stderrBytes.size()) - firstLine}));
  EXPECT_EQ(success["out.csv"], (std::vector<int>{29, 31, 32}));
  EXPECT_EQ(Read("out.csv").size(), 29u + 31u + 32u);

  // The two-line usage text goes out whole in one write.
  std::map<std::string, std::vector<int>> usage = writes("");
  EXPECT_EQ(usage["stderr"],
            (std::vector<int>{static_cast<int>(ReadBytes(Root / "stderr.txt").size())}));
  EXPECT_EQ(usage["out.csv"], std::vector<int>{});
}

// ---- the ways a script may start it ----

// An export and its records for runs with closed standard streams.
constexpr std::string_view ClosedStreamsExport =
    R"([{"Ip":"10.0.0.1","Name":"a","Port":80},{"Ip":"10.0.0.2"}])";
constexpr std::string_view ClosedStreamsRecords =
    "1970-01-01T00:00:00Z;10.0.0.1;a;80\n1970-01-01T00:00:00Z;10.0.0.2;null;0";
// The ways of closing them: without care, the export and the output would get the numbers of
// the closed streams, and the count line would be written into the output.
const char* const ClosedStreams[] = {"<&- 2>&-", ">&- 2>&-", "<&- >&- 2>&-", "2>&-"};

TEST_F(Cli, ClosedStandardStreamsNeverReceiveTheDiagnostics) {
  SKIP_UNDER_EMULATOR("descriptor numbers");
  for (const char* redirections : ClosedStreams) {
    SCOPED_TRACE(redirections);
    Write("in.json", ClosedStreamsExport);
    const int status = Shell("cd " + Quote(Work.string()) + " && TZ=UTC " + Quote(Binary) +
                             " in.json out.csv " + redirections);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read("out.csv"), ClosedStreamsRecords);
    EXPECT_EQ(Read("in.json"), ClosedStreamsExport);
  }
  // Standard error open, the others closed: the lines arrive there as usual.
  const RunResult run = LogconvAfter("true", "in.json out.csv <&- >&-");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(2));
  EXPECT_EQ(Read("out.csv"), ClosedStreamsRecords);
}

// Where the null device cannot be opened (here a read-only file mounted over it, in a mount
// namespace of the run's own), a closed stream stays closed; its number still goes to no file.
TEST_F(Cli, ClosedStandardStreamsWithoutANullDevice) {
  SKIP_UNDER_EMULATOR("descriptor numbers");
  if (Shell("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
  Write("null", "");
  // Status 99: the null device could still be opened for reading and writing.
  auto run = [this](const std::string& redirections) {
    const std::string script =
        "mount --bind null /dev/null && mount -o remount,bind,ro /dev/null && "
        "if (exec 3<>/dev/null) 2>&-; then exit 99; fi && TZ=UTC " +
        Quote(Binary) + " in.json out.csv " + redirections;
    return Shell("cd " + Quote(Work.string()) + " && unshare -rm sh -c " + Quote(script));
  };
  for (const char* redirections : ClosedStreams) {
    SCOPED_TRACE(redirections);
    Write("in.json", ClosedStreamsExport);
    EXPECT_EQ(run(redirections), 0);
    EXPECT_EQ(Read("out.csv"), ClosedStreamsRecords);
    EXPECT_EQ(Read("in.json"), ClosedStreamsExport);
  }
  EXPECT_EQ(run("<&- >&- 2>" + Quote(Root.string() + "/stderr.txt")), 0);
  RunResult lines;
  lines.Stderr = ReadBytes(Root / "stderr.txt");
  SplitMessages(lines);
  EXPECT_EQ(lines.Messages, Success(2));
  EXPECT_EQ(Read("out.csv"), ClosedStreamsRecords);
}

TEST_F(Cli, OutputThatIsAFifoReachesItsReader) {
  SKIP_UNDER_EMULATOR("a FIFO");
  for (const int count : {2, 20000}) {
    SCOPED_TRACE(count);
    std::string exportBytes = "[";
    std::string expected;
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        exportBytes += ',';
        expected += '\n';
      }
      exportBytes += R"({"Ip":"10.0.0.1","Port":)" + std::to_string(i) + "}";
      expected += "1970-01-01T00:00:00Z;10.0.0.1;null;" + std::to_string(i);
    }
    Write("in.json", exportBytes + "]");
    fs::remove(Work / "out.fifo");
    ASSERT_EQ(Shell("mkfifo " + Quote(Work.string() + "/out.fifo")), 0);
    // The reader comes late: the converter must wait for it rather than write into a pipe
    // nobody reads and report success.
    const std::string script = "cd " + Quote(Work.string()) + " && { TZ=UTC " + Quote(Binary) +
                               " in.json out.fifo 2>" + Quote(Root.string() + "/stderr.txt") +
                               "; echo $? >status.txt; } & sleep 0.5; cd " + Quote(Work.string()) +
                               " && timeout 60 cat out.fifo >got.csv; wait";
    ASSERT_EQ(Shell(script), 0);
    EXPECT_EQ(Read("status.txt"), "0\n");
    RunResult run;
    run.Stderr = ReadBytes(Root / "stderr.txt");
    SplitMessages(run);
    EXPECT_EQ(run.Messages, Success(static_cast<std::size_t>(count)));
    EXPECT_TRUE(Read("got.csv") == expected) << Read("got.csv").substr(0, 200);
  }
}

TEST_F(Cli, FileSizeLimitIsReportedAsAFailedWrite) {
  SKIP_UNDER_EMULATOR("ulimit -f");
  std::string exportBytes = "[";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) exportBytes += ',';
    exportBytes += R"({"Port":1})";
  }
  Write("in.json", exportBytes + "]");
  // 16 blocks of at most 1 KiB; the records need about 60 KB.
  const RunResult run = LogconvAfter("ulimit -f 16", "in.json out.csv");
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Messages, (Lines{"processing...", "write out.csv: File too large"}));
}

// ---- the export read from a pipe ----

TEST_F(Cli, ExportFromAPipe) {
  SKIP_UNDER_EMULATOR("/dev/stdin and a shell pipe");
  struct Row {
    const char* Label;
    std::string Feed;
    std::string Output;
  } const rows[] = {
      {"whole file", "cat " + Quote((fs::path(TestData) / "crlf.json").string()),
       "1970-01-01T00:00:00Z;10.0.0.1;a;80\n1970-01-01T00:00:01Z;10.0.0.2;b;443"},
      // Bytes after the value, a NUL and 0xFF among them, are never examined.
      {"trailing bytes", "cat " + Quote((fs::path(TestData) / "trailing_bytes.json").string()),
       "1970-01-01T00:00:00Z;10.0.0.1;null;1"},
      // The value arrives in two pieces.
      {"split", R"({ printf '[{"Ip":"10.0.'; sleep 1; printf '0.1"}]'; })",
       "1970-01-01T00:00:00Z;10.0.0.1;null;0"},
      // Endless text after the value: reading stops at the value's end.
      {"endless tail", R"({ printf '[{"Ip":"10.0.0.1"}] '; yes 'not json'; })",
       "1970-01-01T00:00:00Z;10.0.0.1;null;0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    const RunResult run = Logconv({"/dev/stdin", "out.csv"}, "UTC", row.Feed);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Messages, Success(1 + (row.Output.find('\n') != std::string::npos ? 1 : 0)));
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(Read("out.csv"), row.Output);
  }

  const RunResult empty = Logconv({"/dev/stdin", "out.csv"}, "UTC", "printf ''");
  EXPECT_EQ(empty.Status, 1);
  EXPECT_EQ(empty.Messages, (Lines{"processing...", "EOF"}));
  const RunResult cut = Logconv({"/dev/stdin", "out.csv"}, "UTC", R"(printf '[{"Ip":')");
  EXPECT_EQ(cut.Status, 1);
  EXPECT_EQ(cut.Messages, (Lines{"processing...", "unexpected EOF"}));
}

TEST_F(Cli, BytesAcrossTheEndsOfReadsGiveTheSameResult) {
  // What the reader judges by looking ahead, moved across 64 KiB (where the first read of a
  // file ends) in a file, and through a pipe fed 4093 bytes at a time: spaces at '@' move it.
  struct Row {
    const char* Json;
    const char* Failure;  // or nullptr
    const char* Output;
  } const rows[] = {
      {R"([{"Name":@"x\\\\\\\"y\\","Ip":@"\"\\"}])", nullptr,
       "1970-01-01T00:00:00Z;\"\\;x\\\\\\\"y\\;0"},
      {"[@falsex]", "invalid character 'x' after array element", nullptr},
      {R"([@"\u004g"])", "invalid character 'g' in \\u hexadecimal character escape", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Json);
    for (std::size_t offset = 65528; offset < 65536; ++offset) {
      SCOPED_TRACE(offset);
      std::string json;
      for (const char* c = row.Json; *c != '\0'; ++c) {
        json += *c == '@' ? std::string(offset, ' ') : std::string(1, *c);
      }
      Write("in.json", json);
      std::vector<RunResult> runs = {Logconv({"in.json", "out.csv"})};
      if (!UnderEmulator()) {  // a shell pipe and /dev/stdin
        runs.push_back(
            Logconv({"/dev/stdin", "out.csv"}, "UTC", "dd bs=4093 status=none <in.json"));
      }
      for (const RunResult& run : runs) {
        if (row.Failure != nullptr) {
          EXPECT_EQ(run.Status, 1);
          EXPECT_EQ(run.Messages, (Lines{"processing...", row.Failure}));
        } else {
          EXPECT_EQ(run.Status, 0);
          EXPECT_EQ(run.Messages, Success(1));
          EXPECT_EQ(Read("out.csv"), row.Output);
        }
      }
    }
  }
}

// ---- output layout ----

TEST_F(Cli, TwoObjectsGiveTwoLinesWithoutAFinalLineFeed) {
  const RunResult run = Convert(R"([
    {"Ip": "10.0.0.1", "Name": "", "Port": 80},
    {"Ip": "10.0.0.2", "Name": "b", "Port": 443, "Timestamp": 1.5}
  ])");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(2));
  EXPECT_EQ(Read("out.csv"),
            "1970-01-01T00:00:00Z;10.0.0.1;null;80\n1970-01-01T00:00:01Z;10.0.0.2;b;443");
}

TEST_F(Cli, CrLfExportGivesNoCrInTheOutput) {
  const RunResult run = Convert(Fixture("crlf.json"));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(2));
  EXPECT_EQ(Read("out.csv"),
            "1970-01-01T00:00:00Z;10.0.0.1;a;80\n1970-01-01T00:00:01Z;10.0.0.2;b;443");
}

TEST_F(Cli, FieldsAreWrittenUnchanged) {
  struct Row {
    const char* Export;
    std::string Line;
  } const rows[] = {
      {R"([{"Ip":"10.0.0.1","Name":"","Port":1}])", "1970-01-01T00:00:00Z;10.0.0.1;null;1"},
      {R"([{"Ip":"10.0.0.1","Port":1}])", "1970-01-01T00:00:00Z;10.0.0.1;null;1"},
      {R"([{"Ip":"10.0.0.1","Name":null,"Port":1}])", "1970-01-01T00:00:00Z;10.0.0.1;null;1"},
      {R"([{"Name":"  "}])", "1970-01-01T00:00:00Z;;  ;0"},  // spaces are not empty
      {R"([{"Ip":"","Name":"a"}])", "1970-01-01T00:00:00Z;;a;0"},
      {R"([null])", "1970-01-01T00:00:00Z;;null;0"},
      {R"([{"Port":-1}])", "1970-01-01T00:00:00Z;;null;-1"},
      {R"([{"Port":-0}])", "1970-01-01T00:00:00Z;;null;0"},
      {R"([{"Port":9223372036854775807}])", "1970-01-01T00:00:00Z;;null;9223372036854775807"},
      {R"([{"Port":-9223372036854775808}])", "1970-01-01T00:00:00Z;;null;-9223372036854775808"},
      {R"([{"Ip":"10.0.0.1;x","Name":"a;b"}])", "1970-01-01T00:00:00Z;10.0.0.1;x;a;b;0"},
      {R"([{"Name":"q\"uo\\te\ttab\nline\r"}])", "1970-01-01T00:00:00Z;;q\"uo\\te\ttab\nline\r;0"},
      {R"([{"Name":"Zürich 東京 😀"}])", "1970-01-01T00:00:00Z;;Zürich 東京 😀;0"},
      {R"([{"Name":"\u00fc\u6771\ud83d\ude00\/"}])", "1970-01-01T00:00:00Z;;ü東😀/;0"},
      // Unpaired surrogates each become U+FFFD; the escape after one is decoded on its own.
      {R"([{"Name":"\ud800"}])", "1970-01-01T00:00:00Z;;\xef\xbf\xbd;0"},
      {R"([{"Name":"\udc00x"}])", "1970-01-01T00:00:00Z;;\xef\xbf\xbdx;0"},
      {R"([{"Name":"\ud800\u0041"}])",
       "1970-01-01T00:00:00Z;;\xef\xbf\xbd"
       "A;0"},
      {R"([{"Name":"\ude00\ud83d"}])", "1970-01-01T00:00:00Z;;\xef\xbf\xbd\xef\xbf\xbd;0"},
      {R"([{"Name":"\ud800\ud83d\ude00"}])", "1970-01-01T00:00:00Z;;\xef\xbf\xbd😀;0"},
      // \u0000 stays a NUL byte.
      {R"([{"Name":"a\u0000b"}])", std::string("1970-01-01T00:00:00Z;;a\0b;0", 27)},
      // Keys: exact, folded, spelt with escapes or U+017F; null keeps the earlier value;
      // unknown members are skipped whatever they hold.
      {R"([{"IP":"1","nAmE":"n","PORT":2,"timestamp":3}])", "1970-01-01T00:00:03Z;1;n;2"},
      {R"([{"\u0049p":"1","Time\u017ftamp":4}])", "1970-01-01T00:00:04Z;1;null;0"},
      {R"([{"Name":"a","Name":null}])", "1970-01-01T00:00:00Z;;a;0"},
      {R"([{"Name":"a","name":"b"}])", "1970-01-01T00:00:00Z;;b;0"},
      {R"([{"Other":{"Ip":[1,{"x":null}]},"Ip":"1","More":"\u0000"}])",
       "1970-01-01T00:00:00Z;1;null;0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Export);
    const RunResult run = Convert(row.Export);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Messages, Success(1));
    EXPECT_EQ(Read("out.csv"), row.Line);
  }
}

TEST_F(Cli, InvalidUtf8BecomesOneReplacementPerByte) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const RunResult run = Convert(Fixture("invalid_utf8.json"));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(8));
  const std::string z = "1970-01-01T00:00:00Z;;";
  EXPECT_EQ(Read("out.csv"), z + "a" + r + "(b;0\n" +          // a lead byte without its tail
                                 z + r + r + "x;0\n" +         // a cut 3-byte sequence: two
                                 z + r + r + r + ";0\n" +      // a cut 4-byte sequence: three
                                 z + r + r + ";0\n" +          // 0xFF 0xFE
                                 z + r + r + ";0\n" +          // an overlong slash
                                 z + r + r + r + ";0\n" +      // an encoded surrogate
                                 z + r + r + r + r + ";0\n" +  // above U+10FFFF
                                 z + r + "\xc3\xa9;0");        // a stray tail byte, then é
}

// ---- time zones ----

TEST_F(Cli, TimestampsInTheLocalZone) {
  struct Row {
    const char* Zone;
    const char* Timestamp;  // as written in the export
    const char* Text;
    bool PosixOnly;  // zone data wine lacks: offsets before 2000, local mean time
  } const rows[] = {
      {"UTC", "0", "1970-01-01T00:00:00Z", false},
      {"UTC", "1.5", "1970-01-01T00:00:01Z", false},
      {"UTC", "-1.9", "1969-12-31T23:59:59Z", false},  // truncated, not floored
      {"UTC", "1e-50", "1970-01-01T00:00:00Z", false},
      {"UTC", "1073741824", "2004-01-10T13:37:04Z", false},  // 2^30
      {"UTC", "2147483648", "2038-01-19T03:14:08Z", false},  // 2^31
      // Rounded once from the text to single precision, ties to even.
      {"UTC", "1073741888.0000000001", "2004-01-10T13:39:12Z", false},  // 2^30 + 128
      {"UTC", "1073741888", "2004-01-10T13:37:04Z", false},             // 2^30 + 64 -> 2^30
      {"UTC", "1073742016", "2004-01-10T13:41:20Z", false},             // 2^30 + 192 -> +256
      {"UTC", "1073741924", "2004-01-10T13:39:12Z", false},             // 2^30 + 100 -> +128
      {"UTC", "10737418.88e2", "2004-01-10T13:37:04Z", false},
      // Far from the present: five-digit and negative years, and the clamped ends of the
      // signed 64-bit range.
      {"UTC", "253402316800", "10000-01-01T04:26:40Z", false},
      {"UTC", "-62167216128", "0000-01-01T00:51:12Z", false},
      {"UTC", "-62198751232", "-0001-01-01T01:06:08Z", false},
      {"UTC", "-1e11", "-1199-02-15T14:47:28Z", false},
      {"UTC", "1700000000000", "55840-11-09T09:01:52Z", false},  // 1700000000 s in milliseconds
      {"UTC", "3.4028235e38", "292277026596-12-04T15:30:07Z", false},
      {"UTC", "-3.4028235e38", "-292277022657-01-27T08:29:52Z", false},
      {"UTC", "9.3e18", "292277026596-12-04T15:30:07Z", false},
      {"UTC", "-9.3e18", "-292277022657-01-27T08:29:52Z", false},
      {"America/New_York", "3.4028235e38", "292277026596-12-04T15:30:07Z", false},
      {"Etc/GMT-1", "0", "1970-01-01T01:00:00+01:00", false},
      {"Asia/Kolkata", "0", "1970-01-01T05:30:00+05:30", false},
      {"Asia/Kolkata", "1073741824", "2004-01-10T19:07:04+05:30", false},
      {"America/New_York", "-1", "1969-12-31T18:59:59-05:00", false},
      {"America/New_York", "2147483648", "2038-01-18T22:14:08-05:00", false},
      // Both sides of the 2007 changes (floats here are 128 s apart).
      {"America/New_York", "1173596288", "2007-03-11T01:58:08-05:00", false},
      {"America/New_York", "1173596416", "2007-03-11T03:00:16-04:00", false},
      {"America/New_York", "1194155904", "2007-11-04T01:58:24-04:00", false},
      {"America/New_York", "1194156032", "2007-11-04T01:00:32-05:00", false},
      {"America/New_York", "1193918464", "2007-11-01T08:01:04-04:00", false},
      // 2005 still had the old rules: daylight time from April to October.
      {"America/New_York", "1111320064", "2005-03-20T07:01:04-05:00", false},
      {"America/New_York", "1112511488", "2005-04-03T01:58:08-05:00", false},
      {"America/New_York", "1112511616", "2005-04-03T03:00:16-04:00", false},
      {"America/New_York", "1130846464", "2005-11-01T07:01:04-05:00", false},
      {"Europe/Berlin", "1774745984", "2026-03-29T01:59:44+01:00", false},
      {"Europe/Berlin", "1774746112", "2026-03-29T03:01:52+02:00", false},
      {"Europe/Berlin", "1792889984", "2026-10-25T02:59:44+02:00", false},
      {"Europe/Berlin", "1792890112", "2026-10-25T02:01:52+01:00", false},
      // 1974's emergency daylight time, and local mean time with seconds, which are dropped:
      // New York -04:56:02, Kolkata (Madras time) +05:21:10.
      {"America/New_York", "128865600", "1974-01-31T08:00:00-04:00", true},
      {"America/New_York", "-3000000000", "1874-12-07T13:43:58-04:56", true},
      {"Asia/Kolkata", "-3000000000", "1874-12-08T00:01:10+05:21", true},
      // Summer time from 01:00 to 23:00 on 1 January: two changes in one day.
      {"AAA0BBB,J1/1,J1/23", "1735603200", "2024-12-31T00:00:00Z", true},
      {"AAA0BBB,J1/1,J1/23", "1735732800", "2025-01-01T12:58:56+01:00", true},
      {"AAA0BBB,J1/1,J1/23", "1735772800", "2025-01-01T23:06:40Z", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Zone) + " " + row.Timestamp);
    if (row.PosixOnly && UnderEmulator()) continue;
    const RunResult run = Convert(
        std::string(R"([{"Ip":"i","Name":"n","Port":1,"Timestamp":)") + row.Timestamp + "}]",
        row.Zone);
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Messages, Success(1));
    EXPECT_EQ(Read("out.csv"), std::string(row.Text) + ";i;n;1");
  }
}

// ---- the reader's failures as the user sees them ----

TEST_F(Cli, ReaderFailures) {
  struct Row {
    const char* Label;
    std::string Export;
    std::string Text;
  } const rows[] = {
      {"empty", "", "EOF"},
      {"blank", Fixture("blank.json"), "EOF"},
      {"open bracket and brace", "[{", "unexpected EOF"},
      {"open bracket", " [", "unexpected EOF"},
      {"in a string", R"([{"Ip":"10.0)", "unexpected EOF"},
      {"in an escape", R"([{"Ip":"\u00)", "unexpected EOF"},
      {"after a key", R"([{"Ip")", "unexpected EOF"},
      {"in a number", "[1.", "unexpected EOF"},
      {"in a literal", "[tru", "unexpected EOF"},
      {"after an element", R"([{"Ip":"a"})", "unexpected EOF"},
      // Syntax faults, one per context, with the byte shown as the house rules say.
      {"top-level ]", "]", "invalid character ']' looking for beginning of value"},
      {"after comma", "[{},]", "invalid character ']' looking for beginning of value"},
      {"after colon", R"([{"Ip":}])", "invalid character '}' looking for beginning of value"},
      {"single quote", "['a']", "invalid character '\\'' looking for beginning of value"},
      {"backslash", "\\", "invalid character '\\\\' looking for beginning of value"},
      {"key", R"([{1:2}])", "invalid character '1' looking for beginning of object key string"},
      {"key after comma", R"([{"Ip":"a",}])",
       "invalid character '}' looking for beginning of object key string"},
      {"after key", R"([{"Ip" "a"}])", "invalid character '\"' after object key"},
      {"after pair", R"([{"Ip":"a" "Name":"b"}])",
       "invalid character '\"' after object key:value pair"},
      {"after element", "[{} {}]", "invalid character '{' after array element"},
      {"double quote", R"([1"])", "invalid character '\"' after array element"},
      {"escape", R"(["\x"])", "invalid character 'x' in string escape code"},
      {"quote escape", R"(["\'"])", "invalid character '\\'' in string escape code"},
      {"hex escape", R"(["\u12G4"])", "invalid character 'G' in \\u hexadecimal character escape"},
      {"minus", "[-a]", "invalid character 'a' in numeric literal"},
      {"decimal point", "[1.e5]", "invalid character 'e' after decimal point in numeric literal"},
      {"exponent", "[1e+]", "invalid character ']' in exponent of numeric literal"},
      {"true", "[trUe]", "invalid character 'U' in literal true (expecting 'u')"},
      {"false", "[fals]", "invalid character ']' in literal false (expecting 'e')"},
      {"null", "[nul1]", "invalid character '1' in literal null (expecting 'l')"},
      {"leading zero", "[01]", "invalid character '1' after array element"},
      // Raw bytes.
      {"byte-order mark", Fixture("bom.json"),
       "invalid character '\xc3\xaf' looking for beginning of value"},
      // UTF-16 as Windows PowerShell 5.1 writes it, little-endian with its mark, and the other
      // byte order; without a mark, the NUL after the bracket is the fault.
      {"UTF-16LE with its mark", Fixture("utf16le_bom.json"),
       "invalid character '\xc3\xbf' looking for beginning of value"},
      {"UTF-16BE with its mark", Fixture("utf16be_bom.json"),
       "invalid character '\xc3\xbe' looking for beginning of value"},
      {"UTF-16LE without a mark", Fixture("utf16le_no_bom.json"),
       "invalid character '\\x00' looking for beginning of value"},
      {"control byte", Fixture("control_byte.json"),
       "invalid character '\\x01' looking for beginning of value"},
      {"tab in string", Fixture("tab_in_string.json"), "invalid character '\\t' in string literal"},
      {"line feed in string", Fixture("lf_in_string.json"),
       "invalid character '\\n' in string literal"},
      {"CR in string", Fixture("cr_in_string.json"), "invalid character '\\r' in string literal"},
      {"NUL in string", Fixture("nul_in_string.json"),
       "invalid character '\\x00' in string literal"},
      {"bell", "\a", "invalid character '\\a' looking for beginning of value"},
      {"backspace", "\b", "invalid character '\\b' looking for beginning of value"},
      {"vertical tab", "\v", "invalid character '\\v' looking for beginning of value"},
      {"form feed", "\f", "invalid character '\\f' looking for beginning of value"},
      {"0x1F", "[\x1f]", "invalid character '\\x1f' looking for beginning of value"},
      {"0x7F", "\x7f", "invalid character '\\x7f' looking for beginning of value"},
      {"0x80", "\x80", "invalid character '\\x80' looking for beginning of value"},
      {"0xA0", "\xa0", "invalid character '\\xa0' looking for beginning of value"},
      {"0xAD", "\xad", "invalid character '\\xad' looking for beginning of value"},
      {"0xA1", "\xa1", "invalid character '\xc2\xa1' looking for beginning of value"},
      {"0xE9", "\xe9", "invalid character '\xc3\xa9' looking for beginning of value"},
      {"0xFF", "\xff", "invalid character '\xc3\xbf' looking for beginning of value"},
      // Kind faults.
      {"top-level object", "{}", "json: cannot unmarshal object into list of Json"},
      {"top-level string", R"("x")", "json: cannot unmarshal string into list of Json"},
      {"top-level number", "5", "json: cannot unmarshal number into list of Json"},
      {"top-level bool", "true", "json: cannot unmarshal bool into list of Json"},
      {"element number", "[5]", "json: cannot unmarshal number into Json"},
      {"element array", "[[]]", "json: cannot unmarshal array into Json"},
      {"element string", R"([{},"x"])", "json: cannot unmarshal string into Json"},
      // After an entry whose member named a field: the value is the list's, not the field's.
      {"number after an entry", R"([{"Port":1},5])", "json: cannot unmarshal number into Json"},
      {"string after an entry", R"([{"Ip":"a"},"b"])", "json: cannot unmarshal string into Json"},
      {"array after an entry", R"([{"Port":1},[2]])", "json: cannot unmarshal array into Json"},
      {"bool after an entry", R"([{"Name":"n"},true])", "json: cannot unmarshal bool into Json"},
      {"Port string", R"([{"Port":"80"}])",
       "json: cannot unmarshal string into Json.Port of type int64"},
      {"Port 80.0", R"([{"Port":80.0}])",
       "json: cannot unmarshal number 80.0 into Json.Port of type int64"},
      {"Port 8e1", R"([{"port":8e1}])",
       "json: cannot unmarshal number 8e1 into Json.Port of type int64"},
      {"Port 2^63", R"([{"Port":9223372036854775808}])",
       "json: cannot unmarshal number 9223372036854775808 into Json.Port of type int64"},
      {"Ip number", R"([{"Ip":1}])", "json: cannot unmarshal number into Json.Ip of type string"},
      {"Name bool", R"([{"Name":false}])",
       "json: cannot unmarshal bool into Json.Name of type string"},
      {"Name object", R"([{"Name":{"a":1}}])",
       "json: cannot unmarshal object into Json.Name of type string"},
      {"Timestamp string", R"([{"Timestamp":"1"}])",
       "json: cannot unmarshal string into Json.Timestamp of type float32"},
      {"Timestamp array", R"([{"Timestamp":[]}])",
       "json: cannot unmarshal array into Json.Timestamp of type float32"},
      {"Timestamp 1E+39", R"([{"Timestamp":1E+39}])",
       "json: cannot unmarshal number 1E+39 into Json.Timestamp of type float32"},
      {"Timestamp beyond the largest float", R"([{"Timestamp":-3.4028236e38}])",
       "json: cannot unmarshal number -3.4028236e38 into Json.Timestamp of type float32"},
      // The first kind fault in document order wins; any syntax fault beats them all.
      {"first kind fault", R"([{"Ip":"a"},{"Port":"1","Ip":2},{"Name":3}])",
       "json: cannot unmarshal string into Json.Port of type int64"},
      {"syntax fault later", R"([{"Port":"80"},{"Ip":"a"} x])",
       "invalid character 'x' after array element"},
      {"end of stream later", R"([{"Port":"80"},)", "unexpected EOF"},
      {"kind fault at top, syntax fault inside", R"({"a":[1,}])",
       "invalid character '}' looking for beginning of value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    Write("out.csv", "old\n");
    const RunResult run = Convert(row.Export);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Messages, (Lines{"processing...", row.Text}));
    EXPECT_EQ(run.Stdout, "");
    EXPECT_EQ(Read("out.csv"), "old\n");
  }
}

TEST_F(Cli, TrailingBytesAfterTheValueAreNeverExamined) {
  const RunResult run = Convert(Fixture("trailing_bytes.json"));
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(1));
  EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;10.0.0.1;null;1");
}

TEST_F(Cli, NestingDepth) {
  // [ {"x": then arrays: the record and its member count as two levels.
  auto nested = [](std::size_t levels, char open, char close) {
    std::string text = R"([{"x":)";
    for (std::size_t i = 2; i < levels; ++i) text += open == '[' ? "[" : R"({"y":)";
    text += open == '[' ? "[]" : "{}";
    for (std::size_t i = 2; i < levels; ++i) text += close;
    return text + "}]";
  };
  for (const char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    SCOPED_TRACE(open);
    const RunResult deepest = Convert(nested(10000 - 1, open, close));  // the innermost pair: 10000
    EXPECT_EQ(deepest.Status, 0);
    EXPECT_EQ(deepest.Messages, Success(1));
    EXPECT_EQ(Read("out.csv"), "1970-01-01T00:00:00Z;;null;0");

    const RunResult tooDeep = Convert(nested(10000, open, close));
    EXPECT_EQ(tooDeep.Status, 1);
    EXPECT_EQ(tooDeep.Messages, (Lines{"processing...", std::string("invalid character '") + open +
                                                            "' exceeded max depth"}));
  }
  // A million opening brackets stop at the first one too many.
  const RunResult million = Convert(std::string(1000000, '['));
  EXPECT_EQ(million.Status, 1);
  EXPECT_EQ(million.Messages, (Lines{"processing...", "invalid character '[' exceeded max depth"}));
}

#ifdef LOGCONV_TARGET_WINDOWS
// ---- Windows: a console window, and long paths ----

// What a terminal shows, from the bytes sent to it: wine's console draws with escape sequences
// (hiding and showing the cursor, moving it right over blanks) and ends each line with CR LF.
// Those are taken out, a move to the right as that many spaces.
std::string ConsoleText(std::string_view terminal) {
  std::string text;
  for (std::size_t i = 0; i < terminal.size();) {
    if (terminal[i] == '\r') {
      ++i;
    } else if (terminal.substr(i, 2) == "\x1b[") {
      std::size_t end = i + 2;
      while (end < terminal.size() && !std::isalpha(static_cast<unsigned char>(terminal[end]))) {
        ++end;
      }
      if (end < terminal.size() && terminal[end] == 'C') {
        const std::string count(terminal.substr(i + 2, end - i - 2));
        text.append(count.empty() ? 1 : static_cast<std::size_t>(std::atoi(count.c_str())), ' ');
      }
      i = end + 1;
    } else {
      text += terminal[i++];
    }
  }
  return text;
}

class WindowsCli : public Cli {
 protected:
  // Runs `TZ=UTC logconv arguments redirections` in the work directory with a console, as a
  // user in a console window has one: through `script`, whose terminal (300 columns wide, so
  // that no line wraps) wine makes the program's console. Stderr holds what the console showed.
  RunResult OnConsole(const std::vector<std::string>& arguments,
                      const std::string& redirections = {}) {
    std::string command =
        "stty cols 300 rows 50 && TZ=UTC " + std::string(Runner) + " " + Quote(Binary);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    command += redirections;
    RunResult run;
    run.Status = Shell("cd " + Quote(Work.string()) + " && script -q -e -c " + Quote(command) +
                       " /dev/null </dev/null >" + Quote(Root.string() + "/console.txt") + " 2>&1");
    run.Stderr = ConsoleText(ReadBytes(Root / "console.txt"));
    SplitMessages(run);
    return run;
  }

  void SetUp() override {
    Cli::SetUp();
    if (Shell("command -v script >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "script (Debian package bsdutils) is not installed: no console to run on";
    }
  }
};

// "Jürgen" as UTF-8 bytes shown in the console's code page (437), as WriteFile would have it.
constexpr std::string_view GarbledJuergen = "J\xe2\x94\x9c\xe2\x95\x9drgen";

TEST_F(WindowsCli, ConsoleShowsTheTextOfEachLine) {
  // A missing export with a non-ASCII name: the same line as in a file, readable.
  const RunResult missing = OnConsole({"J\xc3\xbcrgen.json", "out.csv"});
  EXPECT_EQ(missing.Status, 1);
  ASSERT_EQ(missing.Messages.size(), 1u) << missing.Stderr;
  ExpectOpenFailure(missing.Messages[0], "J\xc3\xbcrgen.json", "");
  EXPECT_EQ(missing.Stderr.find(GarbledJuergen), std::string::npos) << missing.Stderr;
  EXPECT_EQ(missing.Messages, Logconv({"J\xc3\xbcrgen.json", "out.csv"}).Messages);
  EXPECT_FALSE(Exists("out.csv"));

  // The usage text, on two lines.
  const RunResult usage = OnConsole({});
  EXPECT_EQ(usage.Status, 1);
  ASSERT_EQ(usage.Messages.size(), 1u) << usage.Stderr;
  EXPECT_TRUE(std::regex_match(usage.Messages[0],
                               std::regex("Usage: .*logconv\\.exe FILE\\.json\n OUTPUT\\.csv")))
      << usage.Messages[0];

  // A conversion from and to non-ASCII names; the records stay UTF-8.
  Write("d\xc3\xa9j\xc3\xa0.json", R"([{"Ip":"10.0.0.1","Name":"J\u00fcrgen","Port":80}])");
  const RunResult run = OnConsole({"d\xc3\xa9j\xc3\xa0.json",
                                   "\xc3\xbc"
                                   "ber.csv"});
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(1));
  EXPECT_EQ(Read("\xc3\xbc"
                 "ber.csv"),
            "1970-01-01T00:00:00Z;10.0.0.1;J\xc3\xbcrgen;80");
}

// Standard error redirected to a file, the program still in a console: the file gets the bytes
// as without a console (UTF-8, bare line feeds), and the console nothing.
TEST_F(WindowsCli, RedirectedFromAConsoleStandardErrorKeepsItsBytes) {
  struct Row {
    std::vector<std::string> Arguments;
    std::string Shows;
  } const rows[] = {
      {{"J\xc3\xbcrgen.json", "out.csv"}, " open J\xc3\xbcrgen.json: "},
      {{}, " FILE.json\n OUTPUT.csv\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Shows);
    const RunResult console =
        OnConsole(row.Arguments, " 2>" + Quote(Root.string() + "/redirected.txt"));
    EXPECT_EQ(console.Status, 1);
    EXPECT_EQ(console.Stderr, "");
    const std::string redirected = ReadBytes(Root / "redirected.txt");
    EXPECT_NE(redirected.find(row.Shows), std::string::npos) << redirected;
    // The date and time aside, byte for byte as in a run without a console.
    const RunResult plain = Logconv(row.Arguments);
    ASSERT_TRUE(std::regex_search(redirected, PrefixPattern())) << redirected;
    ASSERT_TRUE(std::regex_search(plain.Stderr, PrefixPattern())) << plain.Stderr;
    EXPECT_EQ(redirected.substr(PrefixLength), plain.Stderr.substr(PrefixLength));
  }
}

// Paths longer than Windows' limit of 260 characters open: relative, absolute, with
// backslashes and "..". Under wine, which has no such limit, the name that reaches CreateFileW
// shows the \\?\ form Windows needs.
TEST_F(Cli, LongPathsOpen) {
  const std::string deep =
      std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
  std::string backslashed = deep;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  fs::create_directories(Work / deep);
  Write(deep + "/in.json", R"([{"Ip":"10.0.0.1","Name":"a","Port":80}])");
  const std::string record = "1970-01-01T00:00:00Z;10.0.0.1;a;80";
  const std::string absolute = (Work / deep).string();
  struct Row {
    const char* Label;
    std::string Export;
    std::string Output;
    fs::path Written;
  } const rows[] = {
      {"relative", deep + "/in.json", deep + "/relative.csv", Work / deep / "relative.csv"},
      {"absolute", absolute + "/in.json", absolute + "/absolute.csv", Work / deep / "absolute.csv"},
      {"backslashes and ..", backslashed + "\\x\\..\\in.json", backslashed + "\\.\\dots.csv",
       Work / deep / "dots.csv"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Label);
    ASSERT_GT(row.Export.size(), 300u);
    const RunResult run = Logconv({row.Export, row.Output});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Messages, Success(1));
    EXPECT_EQ(ReadBytes(row.Written), record);
  }

  // A failure names the path as it was given.
  const std::string missing = deep + "/x/../missing.json";
  const RunResult run = Logconv({missing, "out.csv"});
  EXPECT_EQ(run.Status, 1);
  ASSERT_EQ(run.Messages.size(), 1u) << run.Stderr;
  ExpectOpenFailure(run.Messages[0], missing, "");

  // Wine's trace of CreateFileW: both files by their \\?\ names (cut after some 300 characters).
  std::string traced(Runner);
  const std::string quiet = "WINEDEBUG=-all";
  const std::size_t at = traced.find(quiet);
  ASSERT_NE(at, std::string::npos) << traced;
  traced.replace(at, quiet.size(), "WINEDEBUG=-all,trace+file");
  const int status =
      Shell("cd " + Quote(Work.string()) + " && TZ=UTC " + traced + " " + Quote(Binary) + " " +
            Quote(deep + "/in.json") + " " + Quote(deep + "/traced.csv") + " 2>" +
            Quote(Root.string() + "/trace.txt"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(Work / deep / "traced.csv"), record);
  std::istringstream trace(ReadBytes(Root / "trace.txt"));
  int opened = 0;
  for (std::string line; std::getline(trace, line);) {
    const std::size_t name = line.find("trace:file:CreateFileW L\"");
    if (name == std::string::npos || line.find(std::string(50, 'd')) == std::string::npos) continue;
    ++opened;
    // The trace doubles each backslash: \\?\Z:\...
    const std::string prefixed = R"(\\\\?\\Z:\\)";
    EXPECT_EQ(line.substr(name + 25, prefixed.size()), prefixed) << line.substr(0, 120);
  }
  EXPECT_EQ(opened, 2);
}
#endif

// ---- a large export ----

TEST_F(Cli, LargeExport) {
  constexpr int Count = 200000;
  auto ip = [](int i) {
    return "10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
           std::to_string(i & 255);
  };
  auto name = [](int i) {
    if (i % 7 == 0) return std::string();
    return "host-" + std::to_string(i) + (i % 5 == 0 ? "-\xc3\xa9" : "");
  };
  auto port = [](int i) { return i % 3 == 0 ? -i : i; };
  // 2^30 + 128 i is a float for every i here.
  auto seconds = [](int i) { return std::int64_t{1} << 30 | std::int64_t{128} * i; };

  std::string exportText = "[\n";
  std::string expected;
  for (int i = 0; i < Count; ++i) {
    if (i > 0) exportText += ",\n";
    exportText += R"({"Ip":")" + ip(i) + R"(","Name":")" + name(i) + R"(","Port":)" +
                  std::to_string(port(i)) + R"(,"Timestamp":)" + std::to_string(seconds(i)) + "}";
    const std::time_t t = static_cast<std::time_t>(seconds(i));
    char rendered[32];
    std::strftime(rendered, sizeof rendered, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    if (i > 0) expected += '\n';
    expected += std::string(rendered) + ";" + ip(i) + ";" + (name(i).empty() ? "null" : name(i)) +
                ";" + std::to_string(port(i));
  }
  exportText += "\n]\n";

  const RunResult run = Convert(exportText);
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(run.Messages, Success(Count));
  const std::string output = Read("out.csv");
  // Spot checks first, for a readable failure.
  EXPECT_EQ(output.substr(0, output.find('\n')), "2004-01-10T13:37:04Z;10.0.0.0;null;0");
  EXPECT_EQ(output.substr(output.rfind('\n') + 1),
            "2004-11-01T20:41:36Z;10.3.13.63;host-199999;199999");
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), Count - 1);
  if (output != expected) {
    const auto mismatch =
        std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(mismatch.first - output.begin());
    ADD_FAILURE() << "output differs at byte " << at << ": got \""
                  << output.substr(at > 40 ? at - 40 : 0, 80) << "\", expected \""
                  << expected.substr(at > 40 ? at - 40 : 0, 80) << "\"";
  }
}

}  // namespace
