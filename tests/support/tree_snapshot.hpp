// What a directory tree holds, for comparing trees before and after an extraction.
//
// Index:
//   nodeInfo       type, permission bits, link count and content of one path
//   treeSnapshot   every path below a root (links not followed), relative path -> nodeInfo
//   snapshotTree   takes a snapshot, optionally leaving out one subtree
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>

namespace quillmar::test {

struct nodeInfo {
    char type = '?';      // 'f' file, 'd' directory, 'l' symbolic link, 'o' anything else
    unsigned mode = 0;    // permission bits including set-user-ID, set-group-ID and sticky
    unsigned links = 0;   // hard link count (files only; 0 for directories)
    std::string content;  // file content ("<unreadable>" without read permission), or a link's target
    bool operator==(const nodeInfo&) const = default;
};
std::ostream& operator<<(std::ostream& out, const nodeInfo& n);

using treeSnapshot = std::map<std::string, nodeInfo>;

// Walks `root` without following links. `skip`, relative to root, is left out with all below it.
treeSnapshot snapshotTree(const std::string& root, const std::string& skip = "");

}  // namespace quillmar::test
