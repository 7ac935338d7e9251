// Times one install of the real setup.exe, worked like a user works it:
// from the "Install" click on the ready page to the completion box. Meanwhile
// another thread asks the wizard's progress bar for its position every 10 ms
// (a message the window's thread answers, like any other) and keeps the
// longest wait. The peak working set of setup.exe is read on the ready page
// and when the completion box shows. The driver asks as little as it can
// while the install runs: what it asks costs the processors the install
// runs on.
//
//   e2e_bench_install SETUP_FOLDER DESTINATION
//
// SETUP_FOLDER holds setup.exe, cvpinst.ilb and UnzDll.dll and ends in a
// backslash. With VUR2_BENCH_MARKS set to a folder, the driver leaves the
// file "install-begins" there just before the click and "install-ended" once
// the box shows, and each time waits (up to 5 s) for the same name with
// ".ok" added: an observer outside takes its readings at those moments. Prints one line of key=value figures;
// exit code 0 when the install ended with the completion box, 1 otherwise. Run by scripts/bench-install.sh;
// not a test.
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>
// The progress bar's messages.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

#include "driver/message_box.h"
#include "driver/owned.h"
#include "driver/shot_book.h"
#include "driver/ui.h"
#include "setup_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr e2e::Millis kInstallTimeout{600000};
constexpr auto kSampleInterval = std::chrono::milliseconds(10);
// The progress bar's position once every item and setup file is in place.
constexpr long kLastStep = 16;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// Peak working set of a process so far, in KiB; 0 when it cannot be read.
unsigned long PeakWorkingSetKiB(DWORD processId) {
  e2e::KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!process || !GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return 0;
  return static_cast<unsigned long>(counters.PeakWorkingSetSize / 1024);
}

// Asks the wizard's progress bar for its position every 10 ms until stopped;
// keeps the longest wait for an answer and when each position was first
// seen. The bar belongs to the window's thread: it answers when that thread
// takes its messages, as for any window of the wizard.
class AnswerWatch {
 public:
  // `start`: the moment the longest wait is told from; the bar's position
  // tells the step of the install a wait fell in.
  AnswerWatch(HWND bar, Clock::time_point start)
      : thread_([this, bar, start] {
          while (!stop_) {
            const auto asked = Clock::now();
            DWORD_PTR position = 0;
            const bool answered = SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 60000, &position);
            const auto answeredAt = Clock::now();
            const double waited = std::chrono::duration<double, std::milli>(answeredAt - asked).count();
            if (waited > longest_) {
              longest_ = waited;
              longestAt_ = Seconds(asked - start);
              longestStep_ = static_cast<long>(position);
            }
            if (answered && static_cast<long>(position) >= kLastStep) SetEvent(lastStep_.get());
            if (answered && position < stepSeen_.size() && stepSeen_[position] < 0)
              stepSeen_[position] = Seconds(answeredAt - start);
            ++samples_;
            std::this_thread::sleep_for(kSampleInterval);
          }
        }) {}
  ~AnswerWatch() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double LongestMs() const { return longest_; }
  // When the longest wait began, in seconds from `start`.
  double LongestAt() const { return longestAt_; }
  // The progress bar's position then: items 1-13, setup files 14-16.
  long LongestStep() const { return longestStep_; }
  long Samples() const { return samples_; }
  // Set once the bar has answered with its last step.
  HANDLE LastStep() const { return lastStep_.get(); }
  // When the bar was first seen at each position (from `start`, in
  // seconds), as "1:0.12,2:0.30,..."; positions never seen are left out.
  std::string StepTimes() const {
    std::string times;
    char entry[32];
    for (std::size_t position = 1; position < stepSeen_.size(); ++position) {
      if (stepSeen_[position] < 0) continue;
      std::snprintf(entry, sizeof entry, "%s%zu:%.2f", times.empty() ? "" : ",", position,
                    stepSeen_[position]);
      times += entry;
    }
    return times;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::atomic<double> longestAt_{0};
  std::atomic<long> longestStep_{0};
  std::atomic<long> samples_{0};
  e2e::KernelHandle lastStep_{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  std::array<double, 17> stepSeen_ = MakeUnseen();  // written by the watch's thread only, read after Stop
  std::thread thread_;

  static std::array<double, 17> MakeUnseen() {
    std::array<double, 17> unseen{};
    unseen.fill(-1);
    return unseen;
  }
};

// The message box of the process, looked for among the top-level dialog
// windows alone: the driver's search through every window of the desktop,
// asked as often, would cost the install's processors more than the answer
// watch.
HWND FindMessageBox(DWORD processId) {
  for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", nullptr); window != nullptr;
       window = FindWindowExA(nullptr, window, "#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == processId && IsWindowVisible(window) && e2e::IsMessageBox(window)) return window;
  }
  return nullptr;
}

// Leaves the mark `name` in the marks folder, if there is one, and waits for
// the observer's answer.
void Mark(const char* name) {
  char folder[MAX_PATH] = "";
  const DWORD length = GetEnvironmentVariableA("VUR2_BENCH_MARKS", folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return;
  const std::string path = std::string(folder) + "\\" + name;
  {
    const win::FileHandle mark(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  const std::string answer = path + ".ok";
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (GetFileAttributesA(answer.c_str()) == INVALID_FILE_ATTRIBUTES && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int Bench(const std::string& setupFolder, const std::string& destination) {
  e2e::ShotBook shots("bench-install");
  e2e::SetupRun run(setupFolder, shots);
  run.StartToWelcome();
  run.Next();
  run.WaitForPage(e2e::Page::Action);
  run.Next();
  run.WaitForPage(e2e::Page::Licence);
  run.Next();
  run.WaitForPage(e2e::Page::Destination);
  run.TypeDestination(destination);
  run.Next();
  run.WaitForPage(e2e::Page::Ready);

  const DWORD id = run.Process().Id();
  const unsigned long readyPeak = PeakWorkingSetKiB(id);
  HWND wizard = run.FindWizard();
  Mark("install-begins");
  const auto clicked = Clock::now();
  HWND bar = e2e::FindChild(wizard, {.className = "msctls_progress32", .visibleOnly = false});
  AnswerWatch watch(bar, clicked);
  run.Next("Install");
  // The install's time ends when the box shows: it is looked for every 5 ms
  // from the bar's last step on (the shortcuts and the settings follow that
  // step), before that only every 100 ms, for a box that ends the install
  // early. Every look is a call to Wine's server, on the install's processors.
  run.Process().WaitFor(
      "the bar's last step",
      [&] {
        return WaitForSingleObject(watch.LastStep(), 100) == WAIT_OBJECT_0 || FindMessageBox(id) != nullptr;
      },
      kInstallTimeout, e2e::Millis{0});
  const HWND box = run.Process().WaitFor(
      "the completion box", [&] { return FindMessageBox(id); }, kInstallTimeout, e2e::Millis{5});
  const auto ended = Clock::now();
  watch.Stop();
  Mark("install-ended");
  const unsigned long endPeak = PeakWorkingSetKiB(id);

  const e2e::MessageBoxView view = e2e::ReadMessageBox(box);
  const bool installed = view.icon == e2e::BoxIcon::Information;
  std::printf(
      "install_s=%.3f ready_peak_kib=%lu end_peak_kib=%lu longest_answer_ms=%.1f longest_answer_at_s=%.2f "
      "longest_answer_step=%ld samples=%ld steps=%s box=\"%s\"\n",
      Seconds(ended - clicked), readyPeak, endPeak, watch.LongestMs(), watch.LongestAt(), watch.LongestStep(),
      watch.Samples(), watch.StepTimes().c_str(), view.text.c_str());
  run.Answer(view);
  run.WaitForExit();
  return installed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_bench_install SETUP_FOLDER DESTINATION\n");
    return 2;
  }
  try {
    return Bench(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "e2e_bench_install: %s\n", error.what());
    return 1;
  }
}
