// Build-time settings: the hosts the launcher talks to and the directory of the event log.
//
// Index:
//   websiteHost, downloadHost, manifestHost, adoptiumApiHost   host names, each may carry ":port"
//   debugLogDir                                                 directory of the event log ("" = cwd)
//   manifestKeys                                                the publisher's keys that sign version.json
//   hostOverrides, launcherHostsOverride                        lets a test point at its own server
//   launcherManifestKeysOverride                                lets a test build in keys of its own
//
// The values come from CMake cache variables compiled into build_config.cpp alone. The shipped
// program has no runtime switch for them: no environment variable, file or flag.
#pragma once

#include <string>
#include <vector>

#include "app/test_override.hpp"

namespace quillmar {

std::string websiteHost();      // the project's website (links "/vote", "/store", the news)
std::string downloadHost();     // the project's download site (assets, "Website" link)
std::string manifestHost();     // static file host serving version.json
std::string adoptiumApiHost();  // Eclipse Adoptium API
std::string debugLogDir();      // directory part of the event log path; empty: working directory

// The publisher's Ed25519 public keys (none, one, or two during a key rotation), each the base64
// text of a PEM public key (app/manifest_keys.hpp). None: the manifest is trusted as fetched.
std::vector<std::string> manifestKeys();

// Replacement hosts for tests; an empty field keeps the compiled-in value.
struct hostOverrides {
    std::string website;
    std::string download;
    std::string manifest;
    std::string adoptiumApi;
};

// For tests only: the launcher itself never sets it. Replaces the hosts process-wide.
extern testOverride<hostOverrides> launcherHostsOverride;

// For tests only: the launcher itself never sets it. Replaces the built-in keys process-wide; an
// empty list stands for a build without keys.
extern testOverride<std::vector<std::string>> launcherManifestKeysOverride;

}  // namespace quillmar
