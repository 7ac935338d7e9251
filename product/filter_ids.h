// The two media filters of Cantavia Player II PRO and the component-object
// classes they register for the whole machine, under
//   HKEY_LOCAL_MACHINE\Software\Classes\CLSID\<class id>
//     (default)            = class name
//     InprocServer32       (default) = full path of the filter library
//                          ThreadingModel = "Both"
// The filters are 32-bit, so on 64-bit Windows their classes land in the
// registry's 32-bit view (Software\Classes\Wow6432Node\CLSID as a 64-bit
// program sees it).
#pragma once
#include <windows.h>

namespace filter_ids {

// The registry key that holds the class keys, and its root.
inline const HKEY kClassesRoot = HKEY_LOCAL_MACHINE;
inline constexpr char kClassesKey[] = "Software\\Classes\\CLSID";
// The same key as the 64-bit view shows the 32-bit one.
inline constexpr char kClassesKey32As64[] = "Software\\Classes\\Wow6432Node\\CLSID";

struct FilterClass {
  const char* fileName;  // library file in the system folder
  const char* classId;   // registry form, with braces
  const char* className;
};

inline constexpr FilterClass kCvpro{"cvpro.ax", "{8D060324-E12F-438C-91F7-9F8B945EC1DE}", "Cantavia Filter"};
inline constexpr FilterClass kCvpro2{"cvpro2.ax", "{722BDD2B-6EFF-4DCE-A804-4684EED3A1AA}",
                                     "Cantavia Filter 2"};

}  // namespace filter_ids
