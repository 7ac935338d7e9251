// The two media filters of Cantavia Player II PRO and the component-object
// classes they register for the current user, under
//   HKEY_CURRENT_USER\Software\Classes\CLSID\<class id>
//     (default)            = class name
//     InprocServer32       (default) = full path of the filter library
//                          ThreadingModel = "Both"
#pragma once

namespace filter_ids {

// Registry key under HKEY_CURRENT_USER that holds the class keys.
inline constexpr char kClassesKey[] = "Software\\Classes\\CLSID";

struct FilterClass {
  const char* fileName;  // library file in the system folder
  const char* classId;   // registry form, with braces
  const char* className;
};

inline constexpr FilterClass kCvpro{"cvpro.ax", "{8D060324-E12F-438C-91F7-9F8B945EC1DE}",
                                    "Cantavia Filter"};
inline constexpr FilterClass kCvpro2{"cvpro2.ax", "{722BDD2B-6EFF-4DCE-A804-4684EED3A1AA}",
                                     "Cantavia Filter 2"};

}  // namespace filter_ids
