/*
 * Builds the launcher's file locations below $HOME by cleaning paths as plain text, without
 * consulting the file system. Every location function recomputes from HOME on each call, so
 * nothing is cached. makeDirs creates the missing parents before the directory itself, and
 * ensureDirs relies on it to create appDir along with launcherDir.
 */
#include "app/paths.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/files.hpp"

namespace quillmar {

std::string cleanPath(const std::string& path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        // This skips the slash. After the last part, j is the string's size, so i passes the end
        // and the loop stops.
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A leading ".." is kept rather than popped. For example, "../../a" keeps both parts
            // and stays "../../a".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);  // a relative path may climb above its start
            }  // "/.." is "/"
            continue;
        }
        parts.push_back(std::move(part));
    }
    // A rooted path with no parts left, such as "/..", comes out as "/".
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += '/';
        out += parts[k];
    }
    // A path that cancels itself out, such as "a/..", leaves no parts and becomes ".".
    return out.empty() ? "." : out;
}

std::string joinPath(const std::string& a, const std::string& b) {
    // An empty side is not joined. Otherwise joinPath("", "x") would become "/x" and turn a
    // relative path into a rooted one.
    if (a.empty()) return cleanPath(b);
    if (b.empty()) return cleanPath(a);
    return cleanPath(a + "/" + b);
}

std::string homeDir() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return ".";
    return home;
}

std::string appDir() { return joinPath(homeDir(), ".quillmar"); }
std::string launcherDir() { return joinPath(appDir(), "Launcher"); }
std::string cacheDir() { return joinPath(homeDir(), ".quillmar_live/cache/LIVE"); }
std::string localVersionFile() { return joinPath(launcherDir(), "version.json"); }
std::string clientJarPath() { return joinPath(launcherDir(), "client.jar"); }
std::string settingsFile() { return joinPath(launcherDir(), "launcher_settings.json"); }
std::string managedJREDir() { return joinPath(launcherDir(), "jre"); }

std::string updateLockFile() { return joinPath(launcherDir(), "update.lock"); }
std::string manifestSequenceFile() { return joinPath(launcherDir(), "manifest_sequence"); }

result<> makeDirs(const std::string& dir) {
    const std::string path = cleanPath(dir);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        // An existing file that is not a directory is reported as ENOTDIR rather than being
        // overwritten.
        return fail(pathErrorText("mkdir", path, ENOTDIR));
    }
    const size_t slash = path.rfind('/');
    // The test slash > 0 stops the recursion at the root: "/top" has its only slash at 0, and a
    // name without "/" has no parent to create.
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = makeDirs(path.substr(0, slash)); !parent) return fail(parent.error());
    }
    if (::mkdir(path.c_str(), 0755) != 0) {
        const int err = errno;
        // Another process may have created it between the stat and the mkdir.
        if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        return fail(pathErrorText("mkdir", path, err));
    }
    return {};
}

result<> ensureDirs() {
    if (auto made = makeDirs(launcherDir()); !made) return fail(made.error());
    return makeDirs(cacheDir());
}

}  // namespace quillmar
