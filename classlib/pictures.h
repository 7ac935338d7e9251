#pragma once
// Pictures of the running program. Small pictures are bitmap resources; a
// large one is stored as a bitmap file compressed with gzip, in an RCDATA
// resource of the same id, which keeps the program small.
#include <string>

#include "classlib/handles.h"

// The picture `id` as a bitmap for the screen. Throws Exception when the
// program has no such picture or its data are damaged.
win::Bitmap LoadPicture(int id);

// The bitmap file held compressed in the RCDATA resource `id`, or "" when
// there is none. Throws Exception when the data do not inflate whole.
std::string InflatedPictureFile(int id);
