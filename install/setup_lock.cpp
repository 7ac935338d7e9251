#include "install/setup_lock.h"

namespace {
// Seen by the setup programs of every session on the machine.
constexpr char kMutexName[] = "Global\\Cantavia Player II PRO Setup";
constexpr char kSessionMutexName[] = "Local\\Cantavia Player II PRO Setup";
}  // namespace

SetupLock::SetupLock() {
  mutex_.reset(CreateMutexA(nullptr, FALSE, kMutexName));
  // Where the global namespace is refused, the session's own serves.
  if (!mutex_) mutex_.reset(CreateMutexA(nullptr, FALSE, kSessionMutexName));
  if (!mutex_) return;
  const DWORD result = WaitForSingleObject(mutex_.get(), 0);
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

SetupLock::~SetupLock() {
  if (held_) ReleaseMutex(mutex_.get());
}
