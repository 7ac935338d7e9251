// A media filter library of Cantavia Player II PRO (cvpro.ax or cvpro2.ax,
// chosen by CANTAVIA_FILTER_NUMBER). It registers its component-object class
// for the current user, pointing at the library file itself, and removes the
// class again when unregistered. Nothing in the sample product creates the
// class, so the class factory offers none.
#include <olectl.h>
#include <windows.h>

#include <string>

#include "filter_ids.h"

namespace {

#if CANTAVIA_FILTER_NUMBER == 1
constexpr const filter_ids::FilterClass& kFilter = filter_ids::kCvpro;
#elif CANTAVIA_FILTER_NUMBER == 2
constexpr const filter_ids::FilterClass& kFilter = filter_ids::kCvpro2;
#else
#error "CANTAVIA_FILTER_NUMBER must be 1 or 2"
#endif

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* receive() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string ClassKeyPath() { return std::string(filter_ids::kClassesKey) + "\\" + kFilter.classId; }

bool CreateKey(HKEY parent, const char* name, RegistryKey* key) {
  return RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                         key->receive(), nullptr) == ERROR_SUCCESS;
}

bool SetText(HKEY key, const char* valueName, const std::string& text) {
  return RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// Full path of this library, however long.
bool LibraryPath(std::string* path) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&LibraryPath), &self)) {
    return false;
  }
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(self, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      *path = buffer;
      return true;
    }
    if (buffer.size() >= 32768) return false;
    buffer.resize(buffer.size() * 2);
  }
}

LSTATUS RemoveClassKey() { return RegDeleteTreeA(filter_ids::kClassesRoot, ClassKeyPath().c_str()); }

HRESULT Register() {
  std::string path;
  if (!LibraryPath(&path)) return SELFREG_E_CLASS;
  // Whatever an earlier copy registered under this class goes first, so the
  // key holds exactly what this library writes.
  RemoveClassKey();
  bool written = false;
  {
    RegistryKey classKey;
    RegistryKey serverKey;
    written = CreateKey(filter_ids::kClassesRoot, ClassKeyPath().c_str(), &classKey) &&
              SetText(classKey.get(), nullptr, kFilter.className) &&
              CreateKey(classKey.get(), "InprocServer32", &serverKey) &&
              SetText(serverKey.get(), nullptr, path) && SetText(serverKey.get(), "ThreadingModel", "Both");
  }
  if (!written) {
    RemoveClassKey();  // no half-written class is left behind
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT Unregister() {
  LSTATUS status = RemoveClassKey();
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

STDAPI DllRegisterServer() {
  try {
    return Register();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

STDAPI DllUnregisterServer() {
  try {
    return Unregister();
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

STDAPI DllGetClassObject(REFCLSID, REFIID, LPVOID* object) {
  if (object != nullptr) *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return S_OK; }
