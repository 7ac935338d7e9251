#pragma once
// One install or uninstall at a time on the machine: a setup program that
// reaches its procedure while another one runs leaves everything as it is.
#include "platform/handles.h"

// Text of the box that the second setup program shows.
inline constexpr char kAnotherSetupRunning[] =
    "Another setup is running. Please wait until it has finished, then try again.";

class SetupLock {
 public:
  // Tries to take the lock at once, without waiting. A lock left by a setup
  // program that was ended by force counts as free.
  SetupLock();
  ~SetupLock();
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;
  bool Held() const { return held_; }

 private:
  win::KernelObject mutex_;
  bool held_ = false;
};
