// The three programs of the sample product: each names itself in a message
// box and ends with exit code 0 once the box is answered; with /version each
// ends at once without showing anything.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Hang guard only: a program that never ends fails the test instead of
// blocking the run.
constexpr DWORD kGiveUpMilliseconds = 30000;

class Process {
 public:
  explicit Process(const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = commandLine;
    started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info_) != 0;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  // Exit code, or nothing if the program is still running after the guard.
  bool WaitForExit(DWORD* exitCode) const {
    if (WaitForSingleObject(info_.hProcess, kGiveUpMilliseconds) != WAIT_OBJECT_0) return false;
    return GetExitCodeProcess(info_.hProcess, exitCode) != 0;
  }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

std::string BuiltFilesFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

// The visible message box of `process` captioned `title`; waits for it while
// the process runs.
HWND FindMessageBox(const Process& process, const char* title) {
  for (DWORD waited = 0; waited < kGiveUpMilliseconds && process.Running(); waited += 50) {
    for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", title); box != nullptr;
         box = FindWindowExA(nullptr, box, "#32770", title)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(box, &owner);
      if (owner == process.id() && IsWindowVisible(box)) return box;
    }
    Sleep(50);
  }
  return nullptr;
}

struct Program {
  const char* file;
  const char* title;
  const char* role;
};

class ProgramTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramTest, NamesItselfInAMessageBoxAndEndsWhenItIsAnswered) {
  const Program& program = GetParam();
  Process process("\"" + BuiltFilesFolder() + program.file + "\"");
  ASSERT_TRUE(process.started()) << program.file;

  HWND box = FindMessageBox(process, program.title);
  ASSERT_NE(box, nullptr) << "no box captioned " << program.title;
  char text[512] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  EXPECT_EQ(std::string(text).rfind(std::string(program.title) + ", version 1.2", 0), 0u) << text;
  EXPECT_NE(std::string(text).find(std::string("The ") + program.role + " of Cantavia Player II PRO"),
            std::string::npos)
      << text;

  SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  DWORD exitCode = 1;
  ASSERT_TRUE(process.WaitForExit(&exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST_P(ProgramTest, VersionSwitchEndsAtOnceWithoutAWindow) {
  const Program& program = GetParam();
  for (const char* argument : {" /version", " /VERSION "}) {
    Process process("\"" + BuiltFilesFolder() + program.file + "\"" + argument);
    ASSERT_TRUE(process.started()) << program.file;
    DWORD exitCode = 1;
    ASSERT_TRUE(process.WaitForExit(&exitCode)) << program.file << argument << " kept running";
    EXPECT_EQ(exitCode, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest,
                         ::testing::Values(Program{"vur2t.exe", "Cantavia Player II", "player"},
                                           Program{"cve.exe", "Cantavia Editor II", "editor"},
                                           Program{"cvr2t.exe", "Cantavia PROducer II", "producer"}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
