#pragma once
// Small owners for Win32 handles: each closes its handle in its destructor,
// can be moved but not copied, and keeps GetLastError intact through the
// clean-up so that a caller can still read why an operation failed.
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace win {

// Runs the clean-up while preserving the thread's last-error value.
template <typename F>
void PreservingLastError(F&& f) {
  const DWORD saved = GetLastError();
  f();
  SetLastError(saved);
}

template <typename Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type value) : value_(value) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  Type get() const { return value_; }
  explicit operator bool() const { return value_ != Traits::Invalid(); }

  Type release() {
    Type v = value_;
    value_ = Traits::Invalid();
    return v;
  }
  void reset(Type value = Traits::Invalid()) {
    if (value_ != Traits::Invalid()) {
      Type old = value_;
      PreservingLastError([old] { Traits::Close(old); });
    }
    value_ = value;
  }

 private:
  Type value_ = Traits::Invalid();
};

struct FileTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
struct FindTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type h) { FindClose(h); }
};
struct ModuleTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
struct GdiTraits {
  using Type = HGDIOBJ;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { DeleteObject(h); }
};
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};
struct IconTraits {
  using Type = HICON;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { DestroyIcon(h); }
};

using FileHandle = UniqueHandle<FileTraits>;    // CreateFileA
using FindHandle = UniqueHandle<FindTraits>;    // FindFirstFileA
using Module = UniqueHandle<ModuleTraits>;      // LoadLibraryA
using GdiObject = UniqueHandle<GdiTraits>;      // fonts, brushes, bitmaps
using Icon = UniqueHandle<IconTraits>;          // LoadImageA(IMAGE_ICON)
using RegistryKey = UniqueHandle<RegistryKeyTraits>;  // RegCreateKeyExA, RegOpenKeyExA

// An owned COM interface pointer.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For functions that hand out an interface through a T** argument.
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (ptr_) {
      T* old = std::exchange(ptr_, nullptr);
      PreservingLastError([old] { old->Release(); });
    }
  }

 private:
  T* ptr_ = nullptr;
};

// One start of the component object library on this thread. It is undone
// only if it counted: S_OK and S_FALSE ("already running here") both add to the
// thread's count and are balanced; a failure (such as another concurrency
// model already chosen) is not.
class ComInit {
 public:
  explicit ComInit(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ComInit(const ComInit&) = delete;
  ComInit& operator=(const ComInit&) = delete;
  ~ComInit() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT result() const { return result_; }
  bool ok() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

// Runs a piece of clean-up when the scope ends.
template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (active_) f_();
  }
  void dismiss() { active_ = false; }

 private:
  F f_;
  bool active_ = true;
};

}  // namespace win
