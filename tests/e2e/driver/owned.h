#pragma once
// The driver's handle owners: the class library's, plus memory device
// contexts, which only the driver makes.
#include <windows.h>

#include "platform/handles.h"

namespace e2e {

struct MemoryDcTraits {
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { DeleteDC(h); }
};

using KernelHandle = win::KernelObject;              // processes, threads, pipes
using win::RegistryKey;                              // RegOpenKeyExA
using MemoryDc = win::UniqueHandle<MemoryDcTraits>;  // CreateCompatibleDC
using Selection = win::SelectedObject;               // an object selected for one scope

// The device context of the whole screen (GetDC(nullptr)), released again.
class ScreenDc : public win::WindowDc {
 public:
  ScreenDc() : win::WindowDc(nullptr) {}
};

}  // namespace e2e
