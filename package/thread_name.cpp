#include "package/thread_name.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <pthread.h>

#include <cstring>
#include <string>
#endif

namespace package {

#ifdef _WIN32
void NameThisThread(const char* name) {
  // Windows 10 and later; looked up so that the program still starts on an
  // older system.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto setDescription = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetThreadDescription")));
  if (!setDescription) return;
  // The names are ASCII.
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  setDescription(GetCurrentThread(), wide.c_str());
}
#else
void NameThisThread(const char* name) {
  // The system keeps 15 characters.
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  pthread_setname_np(pthread_self(), shortName);
}
#endif

}  // namespace package
