// Build-time settings: the hosts the launcher talks to and the directory of the event log.
//
// Index:
//   websiteHost, downloadHost, manifestHost, adoptiumApiHost   host names, each may carry ":port"
//   debugLogDir                                                 directory of the event log ("" = cwd)
//   hostOverrides, launcherHostsOverride                        lets a test point at its own server
//
// The values come from CMake cache variables compiled into build_config.cpp alone. The shipped
// program has no runtime switch for them: no environment variable, file or flag.
#pragma once

#include <string>

#include "app/test_override.hpp"

namespace quillmar {

std::string websiteHost();      // the project's website (links "/vote", "/store", the news)
std::string downloadHost();     // the project's download site (assets, "Website" link)
std::string manifestHost();     // static file host serving version.json
std::string adoptiumApiHost();  // Eclipse Adoptium API
std::string debugLogDir();      // directory part of the event log path; empty: working directory

// Replacement hosts for tests; an empty field keeps the compiled-in value.
struct hostOverrides {
    std::string website;
    std::string download;
    std::string manifest;
    std::string adoptiumApi;
};

// For tests only: the launcher itself never sets it. Replaces the hosts process-wide.
extern testOverride<hostOverrides> launcherHostsOverride;

}  // namespace quillmar
