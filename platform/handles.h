#pragma once
// Small owners for Win32 handles: each closes its handle in its destructor,
// can be moved but not copied, and keeps GetLastError intact through the
// clean-up so that a caller can still read why an operation failed.
#include <objbase.h>
#include <shtypes.h>
#include <windows.h>

#include <type_traits>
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
struct KernelTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { CloseHandle(h); }
};
struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static void Close(Type h) { LocalFree(h); }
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
// A GDI object of one kind (HFONT, HBITMAP, or HGDIOBJ for any kind).
template <typename T>
struct GdiTraits {
  using Type = T;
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
struct ItemIdListTraits {
  using Type = PIDLIST_ABSOLUTE;
  static Type Invalid() { return nullptr; }
  // The shell hands out item ID lists from the task allocator (the same one
  // as SHGetMalloc's).
  static void Close(Type h) { CoTaskMemFree(h); }
};

using FileHandle = UniqueHandle<FileTraits>;          // CreateFileA
using FindHandle = UniqueHandle<FindTraits>;          // FindFirstFileA
using KernelObject = UniqueHandle<KernelTraits>;      // CreateMutexA, CreateEventA, CreateThread
using LocalMemory = UniqueHandle<LocalMemoryTraits>;  // memory the system hands out with LocalAlloc
using Module = UniqueHandle<ModuleTraits>;            // LoadLibraryA
using Font = UniqueHandle<GdiTraits<HFONT>>;          // CreateFontA
using Bitmap = UniqueHandle<GdiTraits<HBITMAP>>;      // LoadImageA(IMAGE_BITMAP), CreateDIBSection
using GdiObject = UniqueHandle<GdiTraits<HGDIOBJ>>;   // a GDI object whose kind does not matter
using ItemIdList = UniqueHandle<ItemIdListTraits>;    // SHBrowseForFolderA, SHGetSpecialFolderLocation
using Icon = UniqueHandle<IconTraits>;                // LoadImageA(IMAGE_ICON)
using RegistryKey = UniqueHandle<RegistryKeyTraits>;  // RegCreateKeyExA, RegOpenKeyExA

// The device context of a window (or of the whole screen, for a null
// window), released again to that window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) PreservingLastError([this] { ReleaseDC(window_, dc_); });
  }

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// An object selected into a device context for one scope; the object it
// replaced is selected again at the end, so that the context never keeps
// an object that is deleted before it.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc ? SelectObject(dc, object) : nullptr) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (previous_ && previous_ != HGDI_ERROR) PreservingLastError([this] { SelectObject(dc_, previous_); });
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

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

}  // namespace win
