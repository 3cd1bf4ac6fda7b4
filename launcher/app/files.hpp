// Small file-system helpers shared by every area.
#pragma once

#include <string>

namespace quillmar {

// True when `path` exists (symbolic links followed) and is not a directory; any error gives false.
bool fileExists(const std::string& path);

}  // namespace quillmar

namespace quillmar {

// The system's text for an errno value, in lower case ("permission denied", "not a directory").
std::string errnoText(int err);

// "OP PATH: errno text", the shape of every file-system error message, e.g.
// "mkdir /home/p/.quillmar: not a directory".
std::string pathErrorText(const std::string& op, const std::string& path, int err);

}  // namespace quillmar
