#pragma once
// Names the calling thread for the system's tools: debuggers, profilers and
// the process lists that show threads (on Windows the thread's description;
// under Wine and on Linux also the name that the system's task list shows,
// cut to 15 characters). Names of this program's threads start with "vur2-".
// Does nothing where the system cannot name threads.
namespace package {

void NameThisThread(const char* name);

}  // namespace package
