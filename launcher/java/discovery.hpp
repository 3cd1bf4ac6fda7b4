// Finding a Java runtime that can run the game client, and learning a runtime's major version.
//
// Index:
//   clientJavaMin, clientJavaMax   the client Java range, 11 to 16 inclusive
//   isCompatibleClientJava         true when a major version lies in that range
//   parseJavaMajorVersion          the major version in the text a "java -version" printed
//   getJavaMajorVersion            runs "java -version" and parses what it printed
//   javaVersionProbe, probeJavaVersion    the same, also telling whether the probe ran out of time
//   javaProbeTimeLimit             how long a probe may run (60 s; tests may shorten it)
//   javaProbeTimeLimitOverride     a shorter limit, set by a test
//   javaExecutableForHome          the java inside a runtime directory (three layouts)
//   installDirsForExecutable       the install directories of a launcher at a resolved path
//   installDirCandidates           the install directories of the running launcher
//   installDirRuntimePlaces        the runtime directories searched below install directories
//   resolveBundledJavaExecutable   a compatible java among the install-dir runtimes
//   resolveClientJavaExecutable    the java that runs the client: install dirs, managed, JAVA_HOME, PATH
//   describeJavaSearchPaths        the places searched, one per line, for error messages
//
// Nothing is cached: every search looks and probes anew, and every probe starts a process.
// An empty path means "not found" throughout. A java found outside the managed runtime is passed
// over, never probed, when another user could have put it there (isSecurePath).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/test_override.hpp"

namespace quillmar {

inline constexpr int clientJavaMin = 11;  // lowest major version the client runs on
inline constexpr int clientJavaMax = 16;  // highest: the client still needs java.applet

// True exactly when clientJavaMin <= major <= clientJavaMax; 0 ("unknown") is never compatible.
bool isCompatibleClientJava(int major);

// The major version named by the first quoted string of the first line that has one:
// "11.0.21" -> 11, "1.8.0_392" -> 8, "16" -> 16, "17-ea" -> 0. 0 when nothing is found.
int parseJavaMajorVersion(const std::string& output);

// Runs `javaExe -version` (stdin /dev/null, stdout and stderr merged in write order) and parses
// its output. 0 when the run failed and printed nothing, nothing parses, or it ran out of time.
int getJavaMajorVersion(const std::string& javaExe);

struct javaVersionProbe {
    int major = 0;          // as getJavaMajorVersion
    bool timedOut = false;  // the probe was still running at the time limit and was killed
};

// The probe behind getJavaMajorVersion. The output is read while the probe runs; once it has
// exited, what its pipe already holds is taken without waiting, so a child it left behind holding
// the pipe does not hold up the search. A probe still running after javaProbeTimeLimit() is killed.
javaVersionProbe probeJavaVersion(const std::string& javaExe);

// 60 s unless a test set another limit.
std::chrono::milliseconds javaProbeTimeLimit();
// For tests only: while a test holds a limit here, probes run out of time after it.
extern testOverride<std::chrono::milliseconds> javaProbeTimeLimitOverride;

// The first of home/bin/java, home/jre/bin/java, home/Contents/Home/bin/java that exists and is
// not a directory (links followed); empty when none is, or when `home` is empty.
std::string javaExecutableForHome(const std::string& home);

// The executable's directory, then that directory's parent unless it is the directory itself.
std::vector<std::string> installDirsForExecutable(const std::string& resolvedExe);

// installDirsForExecutable of the running launcher with links resolved; empty when its path is
// unknown, {"."} when resolving its links fails.
std::vector<std::string> installDirCandidates();

// For each install directory D: D/jre, D/runtime, then P/runtime when D has a parent P != D.
// Duplicates are kept, so a place listed twice is probed twice.
std::vector<std::string> installDirRuntimePlaces(const std::vector<std::string>& installDirs);

// The java of the first install-dir runtime place that passes isSecurePath and whose version is
// compatible, or empty.
std::string resolveBundledJavaExecutable();

// The first compatible java of: the install-dir search, the managed runtime, JAVA_HOME, and the
// first "java" on PATH (which counts only when its directory is absolute). All but the managed
// runtime must pass isSecurePath. Empty when none is.
std::string resolveClientJavaExecutable();

// The places searched, each line ending in "\n": per install directory "- Install dir: D",
// "- D/jre", "- D/runtime"; then "- Managed: ...", "- JAVA_HOME: ..." and the required range.
std::string describeJavaSearchPaths();

// The same description for the given install directories.
std::string describeJavaSearchPaths(const std::vector<std::string>& installDirs);

}  // namespace quillmar
