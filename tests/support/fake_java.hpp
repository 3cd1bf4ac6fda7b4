// Fake Java runtimes and a real game client for tests. The machine has Java 17 only, so a runtime
// of another version is a small shell script that answers "java -version" with a chosen banner.
// Every fake runtime is written by tools/make-fake-java, which the benchmarks and the demo release
// use too.
//
// Index:
//   javaLayout               where a runtime keeps its java: bin, jre/bin or Contents/Home/bin
//   versionBanner            the banner a fake runtime of a version prints, as real ones do
//   fakeJavaScript           the text of a fake runtime's java, for archives that carry a runtime
//   writeFakeJava            a fake runtime's java at exactly a path
//   makeFakeRuntime          a runtime directory whose java reports a version
//   realJavaExecutable       the machine's real java, found on PATH when the tests start
//   makeLaunchRuntime        a runtime whose java reports 11 and runs the real java otherwise
//   makeScriptedLaunchRuntime  a runtime whose java reports 11 and runs a shell script otherwise
//   fakeClientJarSource      the Java source of the test client
//   fakeClientJar            that client compiled with "javac --release 11", built once per cache dir
//   runProgram               runs a program, returns its exit status and merged output
//   programOnPath            the path of a program on PATH
#pragma once

#include <string>
#include <vector>

namespace quillmar::test {

enum class javaLayout { bin, jreBin, contentsHome };

// 'openjdk version "<version>" 2023-10-17' and the two lines real runtimes print after it, each
// ending in a newline: what the fake runtimes print.
std::string versionBanner(const std::string& version);

// The text of a fake runtime's java that reports `version`, for archives that carry a runtime
// (the script is packed, not left on disk).
std::string fakeJavaScript(const std::string& version);

// Writes a fake runtime's java at `path` (creating parents): it prints versionBanner(version) on
// standard error for any arguments and exits with 0. It uses shell built-ins only, so it works
// with any PATH. Throws when the generator fails.
void writeFakeJava(const std::string& path, const std::string& version);

// A runtime in `home` whose java (at the layout's place) prints versionBanner(version).
// Returns the java's path.
std::string makeFakeRuntime(const std::string& home, const std::string& version, javaLayout layout = javaLayout::bin);

// The machine's real java (a Java 17), resolved from PATH the first time it is asked for.
const std::string& realJavaExecutable();

// A runtime in `home` whose bin/java answers "-version" as Java 11 and otherwise executes the
// real java with the same arguments, in the same process. Returns the java's path.
std::string makeLaunchRuntime(const std::string& home);

// A runtime in `home` whose bin/java answers "-version" as Java 11 and otherwise runs
// `clientScript` with /bin/sh, in the same process, in place of a client. Returns the java's path.
std::string makeScriptedLaunchRuntime(const std::string& home, const std::string& clientScript);

// The test client's Java source (class Main). Its behaviour comes from QUILLMAR_CLIENT_MODE:
//   run      writes its pid to client.pid, then runs until a file client.stop appears (at most 60 s)
//   fail     prints "Error: could not load the game data" and exits with 1 after half a second
//   exit0    exits with 0 at once
//   signal   is killed by SIGKILL
//   flood    writes 20,000 bytes (byte i is 'a' + (i / 1000) % 26) and exits with 3
//   blank    writes only spaces and line breaks and exits with 1
//   leading  writes "   indented line\n" and exits with 1
//   mixed    writes "out-1\n", "err-1\n", "out-2\n" alternating stdout and stderr, exits with 2
//   orphan   starts "sleep 30" sharing its output (pid in client.orphan), exits with 4
std::string fakeClientJarSource();

// The compiled client jar, kept in `cacheDir` and built there once (safe when several test
// processes ask at the same time). Throws when javac or jar fails.
std::string fakeClientJar(const std::string& cacheDir);

struct programRun {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // stdout and stderr, merged
};

// Runs `argv` (argv[0] is the program's path), waits for it and captures its output.
programRun runProgram(const std::vector<std::string>& argv);

// The full path of a program found on PATH (runProgram takes paths, not names); the bare name
// when PATH has none.
std::string programOnPath(const std::string& name);

}  // namespace quillmar::test
