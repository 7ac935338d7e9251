#include "install/setup_lock.h"

#include <string>

#include "install/product_layout.h"

namespace {
// The lock's name in a namespace of the system's: "Global\\" is seen by the
// setup programs of every session on the machine, "Local\\" by the session's.
std::string MutexName(const char* ns) { return std::string(ns).append(product::kName).append(" Setup"); }
}  // namespace

SetupLock::SetupLock() {
  mutex_.reset(CreateMutexA(nullptr, FALSE, MutexName("Global\\").c_str()));
  // Where the global namespace is refused, the session's own serves.
  if (!mutex_) mutex_.reset(CreateMutexA(nullptr, FALSE, MutexName("Local\\").c_str()));
  if (!mutex_) return;
  const DWORD result = WaitForSingleObject(mutex_.get(), 0);
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

SetupLock::~SetupLock() {
  if (held_) ReleaseMutex(mutex_.get());
}
