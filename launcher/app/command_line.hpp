// What the two programs make of their command line. --help and --version are answered before
// anything else happens: no window, no file in the home or the working directory. Every other
// argument is ignored, since a desktop entry or another program may pass some.
//
// Index:
//   commandLineRequest   nothing, the help or the version
//   readCommandLine      the request of the arguments after the program name
//   versionText          "Quillmar Launcher 1.0.12", the build's hosts and manifest keys, one per line
//   launcherHelpText     quillmar-launcher --help
//   updateCheckHelpText  quillmar-update-check --help
//   answerCommandLine    prints what was asked for; the exit status, or nullopt to go on
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quillmar {

enum class commandLineRequest { none, help, version };

// The first "--help" or "--version" wins; "--" ends the options, so nothing after it counts.
commandLineRequest readCommandLine(const std::vector<std::string>& args);

// "Quillmar Launcher 1.0.12\n" then "website HOST", "download HOST", "manifest HOST" and
// "adoptium HOST", each on its own line, and "manifest key SHA256:..." for each built-in key.
std::string versionText();

std::string launcherHelpText();
std::string updateCheckHelpText();

// For a request of help or version: writes the text to `out` and returns 0, or 1 after a line on
// standard error when it cannot be written. Returns nullopt when the program should simply run.
std::optional<int> answerCommandLine(int argc, const char* const* argv, const std::string& helpText, std::FILE* out);

}  // namespace quillmar
