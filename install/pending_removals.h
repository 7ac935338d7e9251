#pragma once
// The system's list of files to remove at the next restart
// (PendingFileRenameOperations). An uninstall marks there what it cannot
// remove at once; an install that follows before that restart takes out the
// removals of the places it is about to fill, so that the restart never
// takes a fresh install's files.
#include <string>
#include <vector>

// Takes out of the list every removal (not a rename) of a folder of
// `folders` or of anything below one of them, and of a file of `files`. A
// file set aside under an aside name (file_ops.h) still goes: it is an
// earlier install's, out of every fresh install's way. Every other entry
// stays as it was, in its order; the list is written back only when it
// changed. False when the list is there but cannot be read or written.
bool KeepFromPendingRemovals(const std::vector<std::string>& folders, const std::vector<std::string>& files);
