// Tests of the POSIX platform layer on its own: files opened while standard streams are closed.
// Each case runs in a forked child, which closes descriptors of its own and reports what it
// found through a pipe; the test process keeps its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` in a forked child and returns the text it returned, which is empty where all went
// well; a child that does not finish normally reports that instead.
std::string InChild(const std::function<std::string()>& body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(report[0]);
    const std::string text = body();
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = write(report[1], rest.data(), rest.size());
      if (written <= 0) _exit(2);
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "<the child did not finish>";
  return text;
}

bool IsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// The open descriptors below 256.
std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  for (int descriptor = 0; descriptor < 256; ++descriptor) {
    if (IsOpen(descriptor)) open.push_back(descriptor);
  }
  return open;
}

class PosixFile : public testing::Test {
 protected:
  void SetUp() override {
    Root = MakeTempDirectory("logconv-posix-");
    ASSERT_FALSE(Root.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    if (!Root.empty()) fs::remove_all(Root, ignored);
  }

  fs::path Root;
};

// With /dev/null missing or read-only, Start() leaves a closed stream closed; the files opened
// afterwards must not take its number, or a diagnostic line would be written into the output.
// Standard error, where it stays open, still gets the line.
TEST_F(PosixFile, FilesNeverTakeAStandardStreamsNumber) {
  const std::string exportPath = (Root / "in.json").string();
  const std::string outputPath = (Root / "out.csv").string();
  const std::string stderrPath = (Root / "stderr.txt").string();
  const std::string line = "2026/12/16 17:10:46 1 log entries wrote\n";
  const std::string exportBytes = R"([{"Ip":"10.0.0.1"}])";
  const std::string record = "1970-01-01T00:00:00Z;10.0.0.1;null;0";
  const std::vector<std::vector<int>> closedSets = {{0, 2}, {2}, {0, 1, 2}, {1, 2},
                                                    {0},    {1}, {0, 1}};
  for (const std::vector<int>& closed : closedSets) {
    std::string label = "closed:";
    for (const int descriptor : closed) {
      label += ' ';
      label += std::to_string(descriptor);
    }
    SCOPED_TRACE(label);
    WriteBytes(exportPath, exportBytes);
    WriteBytes(outputPath, "old contents");
    fs::remove(stderrPath);
    const std::string report = InChild([&]() -> std::string {
      const int stderrFile = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (stderrFile < 0 || dup2(stderrFile, 2) != 2) return "no file for standard error";
      close(stderrFile);
      for (const int descriptor : closed) close(descriptor);
      const std::vector<int> before = OpenDescriptors();
      auto exportFile = platform::File::OpenForReading(exportPath);
      if (!exportFile.Ok()) return exportFile.FailureText();
      auto outputFile = platform::File::CreateOrTruncate(outputPath);
      if (!outputFile.Ok()) return outputFile.FailureText();
      std::string faults;
      auto fault = [&faults](int descriptor, const char* what) {
        faults += "descriptor ";
        faults += std::to_string(descriptor);
        faults += what;
      };
      for (const int descriptor : OpenDescriptors()) {
        if (std::find(before.begin(), before.end(), descriptor) != before.end()) continue;
        if (descriptor <= 2) fault(descriptor, " holds a file; ");
        if ((fcntl(descriptor, F_GETFD) & FD_CLOEXEC) == 0) {
          fault(descriptor, " stays open across exec; ");
        }
      }
      platform::WriteToStandardError(line);
      char buffer[64];
      auto got = exportFile.Value().Read(buffer, sizeof buffer);
      if (!got.Ok()) return got.FailureText();
      if (std::string(buffer, got.Value()) != exportBytes) faults += "the export read otherwise; ";
      if (auto failure = outputFile.Value().Write(record)) return failure->Text;
      if (auto failure = outputFile.Value().Close()) return failure->Text;
      if (auto failure = exportFile.Value().Close()) return failure->Text;
      return faults;
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(ReadBytes(outputPath), record);
    EXPECT_EQ(ReadBytes(exportPath), exportBytes);
    const bool stderrClosed = std::find(closed.begin(), closed.end(), 2) != closed.end();
    EXPECT_EQ(ReadBytes(stderrPath), stderrClosed ? "" : line);
  }
}

// Where no descriptor above the standard streams' numbers may be had, the open fails, and the
// descriptor the file got first is not left behind.
TEST_F(PosixFile, OpenFailsWhereOnlyAStandardStreamsNumberIsFree) {
  const std::string path = (Root / "file").string();
  WriteBytes(path, "bytes");
  for (const bool forReading : {true, false}) {
    SCOPED_TRACE(forReading ? "OpenForReading" : "CreateOrTruncate");
    const std::string report = InChild([&]() -> std::string {
      for (int descriptor = 0; descriptor <= 2; ++descriptor) close(descriptor);
      rlimit limit{};
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return "no limit to lower";
      limit.rlim_cur = 3;  // descriptors 0 to 2 only
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return "the limit cannot be lowered";
      auto file = forReading ? platform::File::OpenForReading(path)
                             : platform::File::CreateOrTruncate(path);
      if (file.Ok()) return "the open succeeded";
      std::string faults;
      const std::string head = "open " + path + ": ";
      const std::string& text = file.FailureText();
      if (text.rfind(head, 0) != 0 || text.size() == head.size()) {
        faults += "failure: " + text + "; ";
      }
      for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (IsOpen(descriptor)) {
          faults += "descriptor ";
          faults += std::to_string(descriptor);
          faults += " is open; ";
        }
      }
      return faults;
    });
    EXPECT_EQ(report, "");
  }
}

}  // namespace
