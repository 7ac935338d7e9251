#pragma once
// Owners for the handle kinds the driver uses beyond the shared ones of the
// class library: process and thread handles and device contexts. Built on the same move-only owner.
#include <windows.h>

#include "classlib/handles.h"

namespace e2e {

struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { CloseHandle(h); }
};
struct MemoryDcTraits {
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { DeleteDC(h); }
};

using KernelHandle = win::UniqueHandle<KernelHandleTraits>;  // processes, threads
using win::RegistryKey;                                      // RegOpenKeyExA
using MemoryDc = win::UniqueHandle<MemoryDcTraits>;          // CreateCompatibleDC

// The device context of the whole screen (GetDC(nullptr)), released again.
class ScreenDc {
 public:
  ScreenDc() : dc_(GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_) ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HDC dc_;
};

// Selects an object into a device context for one scope.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  ~Selection() { SelectObject(dc_, old_); }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace e2e
