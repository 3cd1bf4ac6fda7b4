// Test fixtures for the file system and the environment.
//
// Index:
//   tempDir       a fresh directory removed with everything in it at the end of the scope
//   scopedEnv     sets or unsets one environment variable for a scope, then restores it
//   scopedCwd     changes the working directory for a scope
//   scopedUmask   sets the process umask for a scope
//   scopedFileSizeLimit  caps the size of files the process writes, for a scope: a full disk
//   readFile, readFileOrEmpty, writeFile, fileMode   whole-file helpers
//   anotherUser, ownTree  hands a tree to a user who is neither the tests' own nor root, and back
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace quillmar::test {

struct tempDir {
    tempDir();
    ~tempDir();
    tempDir(const tempDir&) = delete;
    tempDir& operator=(const tempDir&) = delete;
    std::string path;                                     // absolute, no trailing "/"
    std::string operator/(const std::string& rel) const;  // path + "/" + rel
};

struct scopedEnv {
    scopedEnv(const std::string& name, std::optional<std::string> value);  // nullopt unsets
    ~scopedEnv();
    scopedEnv(const scopedEnv&) = delete;
    scopedEnv& operator=(const scopedEnv&) = delete;
    std::string name;
    std::optional<std::string> previous;
};

struct scopedCwd {
    explicit scopedCwd(const std::string& dir);
    ~scopedCwd();
    scopedCwd(const scopedCwd&) = delete;
    scopedCwd& operator=(const scopedCwd&) = delete;
    std::string previous;
};

struct scopedUmask {
    explicit scopedUmask(mode_t mask);
    ~scopedUmask();
    scopedUmask(const scopedUmask&) = delete;
    scopedUmask& operator=(const scopedUmask&) = delete;
    mode_t previous;
};

// While it lives, a write that would make a file larger than `bytes` fails with EFBIG, also for
// root: how a full disk looks to the process. SIGXFSZ is ignored meanwhile, so the write returns
// the error instead of ending the process. The limit is the whole process's.
struct scopedFileSizeLimit {
    explicit scopedFileSizeLimit(rlim_t bytes);
    ~scopedFileSizeLimit();
    scopedFileSizeLimit(const scopedFileSizeLimit&) = delete;
    scopedFileSizeLimit& operator=(const scopedFileSizeLimit&) = delete;
    rlimit previous{};
    struct sigaction previousAction{};
};

std::string readFile(const std::string& path);         // whole content; throws when unreadable
std::string readFileOrEmpty(const std::string& path);  // whole content; "" when absent or unreadable
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);  // creates parents
unsigned fileMode(const std::string& path);  // permission bits (07777) of the path, no links followed

inline constexpr uid_t anotherUser = 65534;  // "nobody"

// Makes `owner` the owner of `path` and of everything below it, links not followed; the group is
// left as it is. Only root may give files away: throws when a change fails.
void ownTree(const std::string& path, uid_t owner);

}  // namespace quillmar::test
