#pragma once
#include <string>

// The bytes of a text (RCDATA) resource of the running program.
std::string LoadTextResource(int id);
