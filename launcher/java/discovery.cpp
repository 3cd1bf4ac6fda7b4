#include "java/discovery.hpp"

#include <fcntl.h>
#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/debug_log.hpp"
#include "app/files.hpp"
#include "app/paths.hpp"
#include "app/process.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {
namespace {

// The first quoted string on a line: a double quote, one or more non-quote characters (the
// captured version), a double quote. POSIX regex because its matcher does not recurse per
// character, so a long line of junk cannot exhaust the stack. It is compiled during static
// initialisation, before any thread starts, and only read afterwards (regexec is thread-safe).
struct versionPatternHolder {
    regex_t compiled{};
    bool ok = false;
    versionPatternHolder() { ok = ::regcomp(&compiled, "\"([^\"]+)\"", REG_EXTENDED) == 0; }
};
versionPatternHolder versionPattern;

// A probe that prints more than this keeps being drained, but only this much is kept: a real
// "java -version" prints a few hundred bytes, and endless output must not exhaust memory.
constexpr size_t maxProbeOutput = 1 << 20;

// The captured group of the leftmost match on `line`, or nothing when the line has none.
bool firstQuotedString(const std::string& line, std::string& captured) {
    if (!versionPattern.ok) return false;
    regmatch_t match[2];
    // REG_STARTEND: the line is given by offsets, so bytes such as NUL are ordinary characters.
    match[0].rm_so = 0;
    match[0].rm_eo = static_cast<regoff_t>(line.size());
    if (::regexec(&versionPattern.compiled, line.c_str(), 2, match, REG_STARTEND) != 0) return false;
    captured.assign(line, static_cast<size_t>(match[1].rm_so), static_cast<size_t>(match[1].rm_eo - match[1].rm_so));
    return true;
}

// An optional sign followed by decimal digits only; anything else, empty text or a value that
// does not fit an int gives 0.
int decimalOrZero(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Digits only from here: the number reader would take a second sign ("--11", "+-11").
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

constexpr std::chrono::milliseconds productionProbeTimeLimit = std::chrono::seconds(60);

// A java found and probed in the client Java range, or empty.
std::string compatibleOrEmpty(const std::string& javaExe) {
    if (javaExe.empty()) return {};
    return isCompatibleClientJava(getJavaMajorVersion(javaExe)) ? javaExe : std::string();
}

// A java found outside the launcher's own directory, probed only when no other user could have put
// it there: a probe runs it as the player, and what the search chooses, LAUNCH runs too.
std::string trustedCompatibleOrEmpty(const std::string& javaExe) {
    if (javaExe.empty() || !isSecurePath(javaExe)) return {};
    return compatibleOrEmpty(javaExe);
}

// True when `path` is not a directory (links followed) and this process may execute it.
bool isExecutableFile(const std::string& path) {
    if (!fileExists(path)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// The first executable "java" in the PATH directories. A match in a relative directory (an empty
// entry means ".") is refused rather than run, and the search stops there.
std::string javaOnSearchPath() {
    const char* value = std::getenv("PATH");
    const std::string path = value ? value : "";
    if (path.empty()) return {};
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = joinPath(dir, "java");
        if (isExecutableFile(candidate)) return candidate.front() == '/' ? candidate : std::string();
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

}  // namespace

bool isCompatibleClientJava(int major) { return major >= clientJavaMin && major <= clientJavaMax; }

int parseJavaMajorVersion(const std::string& output) {
    std::string version;
    bool found = false;
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (firstQuotedString(output.substr(start, end - start), version)) {
            found = true;
            break;
        }
        start = end + 1;
    }
    if (!found) return 0;

    if (version.starts_with("1.")) {
        // Old scheme, 1.MAJOR.x: only the one character after "1." is read.
        return version.size() > 2 ? decimalOrZero(version.substr(2, 1)) : 0;
    }
    const size_t dot = version.find('.');
    if (dot != std::string::npos && dot > 0) return decimalOrZero(version.substr(0, dot));
    return decimalOrZero(version);
}

int getJavaMajorVersion(const std::string& javaExe) { return probeJavaVersion(javaExe).major; }

javaVersionProbe probeJavaVersion(const std::string& javaExe) {
    agentDebugLog("H3", "java:getJavaMajorVersion", "spawning hidden java -version", {{"javaExe", javaExe}});

    auto pipe = makeOutputPipe();
    if (!pipe) return {};
    auto pid = spawnChild({.program = javaExe, .args = {"-version"}, .outputFd = pipe->writeEnd.fd});
    pipe->writeEnd = {};  // the child holds its own copy; ours would keep the pipe from ending
    if (!pid) return {};
    // A probe never outlives its limit, so no thread is started and the watch cannot fail.
    const auto watched =
        watchChild(*pid, std::move(pipe->readEnd),
                   {.outputLimit = maxProbeOutput, .timeLimit = javaProbeTimeLimit(), .killAtTimeLimit = true});
    if (!watched || !watched->waitStatus) return {.major = 0, .timedOut = true};
    const childWatch& run = *watched;
    const bool succeeded = WIFEXITED(*run.waitStatus) && WEXITSTATUS(*run.waitStatus) == 0;
    if (!succeeded && run.output.empty()) return {};
    return {.major = parseJavaMajorVersion(run.output), .timedOut = false};
}

constinit testOverride<std::chrono::milliseconds> javaProbeTimeLimitOverride;

std::chrono::milliseconds javaProbeTimeLimit() {
    return javaProbeTimeLimitOverride.current().value_or(productionProbeTimeLimit);
}

std::string javaExecutableForHome(const std::string& home) {
    if (home.empty()) return {};
    for (const char* layout : {"bin/java", "jre/bin/java", "Contents/Home/bin/java"}) {
        std::string candidate = joinPath(home, layout);
        if (fileExists(candidate)) return candidate;
    }
    return {};
}

std::vector<std::string> installDirsForExecutable(const std::string& resolvedExe) {
    const std::string dir = parentDir(resolvedExe);
    const std::string parent = parentDir(dir);
    if (parent == dir) return {dir};
    return {dir, parent};
}

std::vector<std::string> installDirCandidates() {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || exe.empty()) return {};
    // The kernel marks a deleted executable this way; the name without the mark is the path.
    constexpr std::string_view deleted = " (deleted)";
    if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(exe.c_str(), nullptr), &std::free);
    if (!resolved) return {"."};
    return installDirsForExecutable(resolved.get());
}

std::vector<std::string> installDirRuntimePlaces(const std::vector<std::string>& installDirs) {
    std::vector<std::string> places;
    for (const auto& dir : installDirs) {
        places.push_back(joinPath(dir, "jre"));
        places.push_back(joinPath(dir, "runtime"));
        const std::string parent = parentDir(dir);
        if (parent != dir) places.push_back(joinPath(parent, "runtime"));
    }
    return places;
}

std::string resolveBundledJavaExecutable() {
    for (const auto& place : installDirRuntimePlaces(installDirCandidates())) {
        if (std::string java = trustedCompatibleOrEmpty(javaExecutableForHome(place)); !java.empty()) return java;
    }
    return {};
}

std::string resolveClientJavaExecutable() {
    if (std::string java = resolveBundledJavaExecutable(); !java.empty()) return java;
    // The managed runtime is the launcher's own, installed from a checked download into the
    // directory it made. It is not judged by who owns the directories above it: a home below a
    // shared directory would fail it, and it would be downloaded again at every start.
    if (std::string java = compatibleOrEmpty(javaExecutableForHome(managedJREDir())); !java.empty()) return java;
    if (const char* home = std::getenv("JAVA_HOME"); home != nullptr && *home != '\0') {
        if (std::string java = trustedCompatibleOrEmpty(javaExecutableForHome(home)); !java.empty()) return java;
    }
    return trustedCompatibleOrEmpty(javaOnSearchPath());
}

std::string describeJavaSearchPaths() { return describeJavaSearchPaths(installDirCandidates()); }

std::string describeJavaSearchPaths(const std::vector<std::string>& installDirs) {
    std::string text;
    for (const auto& dir : installDirs) {
        text += "- Install dir: " + dir + "\n";
        text += "- " + joinPath(dir, "jre") + "\n";
        text += "- " + joinPath(dir, "runtime") + "\n";
    }
    text += "- Managed: " + managedJREDir() + "\n";
    const char* javaHome = std::getenv("JAVA_HOME");
    text += "- JAVA_HOME: " + std::string(javaHome ? javaHome : "") + "\n";
    text += "- Required Java: " + std::to_string(clientJavaMin) + "-" + std::to_string(clientJavaMax) +
            " (client still needs java.applet)\n";
    return text;
}

}  // namespace quillmar
