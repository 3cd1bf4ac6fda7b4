// Where the launcher keeps its files, all below the player's home directory.
//
// Index:
//   cleanPath                 lexical cleaning: no "//", no trailing "/", "." and ".." resolved
//   joinPath                  joins with "/" and cleans
//   homeDir                   $HOME, or "." when unset or empty
//   appDir, launcherDir, cacheDir, localVersionFile, clientJarPath, settingsFile, managedJREDir
//                             the launcher's paths; computed afresh on every call
//   updateLockFile            the lock file the one update run of this home holds
//   manifestSequenceFile      the highest signed release sequence this home has accepted
//   ensureDirs                creates launcherDir, then cacheDir (0755, with parents)
//   makeDirs                  creates one directory with every missing parent, 0755
#pragma once

#include <string>

#include "app/error.hpp"

namespace quillmar {

std::string cleanPath(const std::string& path);                    // "a//b/../c/" -> "a/c"
std::string joinPath(const std::string& a, const std::string& b);  // cleaned join

std::string homeDir();               // HOME, or "." so every path becomes relative to the cwd
std::string appDir();                // home/.quillmar
std::string launcherDir();           // home/.quillmar/Launcher
std::string cacheDir();              // home/.quillmar_live/cache/LIVE (beside, not inside, appDir)
std::string localVersionFile();      // launcherDir/version.json
std::string clientJarPath();         // launcherDir/client.jar
std::string settingsFile();          // launcherDir/launcher_settings.json
std::string managedJREDir();         // launcherDir/jre
std::string updateLockFile();        // launcherDir/update.lock: held by the one update run of this home
std::string manifestSequenceFile();  // launcherDir/manifest_sequence: a replayed older release is refused

// Creates `dir` and every missing parent with mode 0755. An existing directory is success;
// anything else in the way is an error naming the path.
result<> makeDirs(const std::string& dir);

// Creates launcherDir and then cacheDir; the first failure is returned and nothing further is tried.
result<> ensureDirs();

}  // namespace quillmar
