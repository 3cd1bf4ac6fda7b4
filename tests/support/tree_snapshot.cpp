/*
 * Records each path under a root as a nodeInfo keyed by its lexically relative path. It uses
 * lstat, so links are described rather than followed. Snapshots taken before and after can be
 * compared with map equality, and operator<< prints one node in test failure messages.
 */
#include "support/tree_snapshot.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace quillmar::test {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& out, const nodeInfo& n) {
    // The mode is printed in octal and the stream is switched back to decimal for the link count;
    // content is cut at 40 characters.
    return out << n.type << " mode " << std::oct << n.mode << std::dec << " links " << n.links << " \""
               << n.content.substr(0, 40) << "\"";
}

treeSnapshot snapshotTree(const std::string& root, const std::string& skip) {
    treeSnapshot snap;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Lexically: fs::relative would resolve a link and name what it points to.
        const std::string rel = it->path().lexically_relative(root).string();
        if (!skip.empty() && rel == skip) {
            // Keeps the iterator out of the skipped directory, so nothing below it is recorded.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        nodeInfo n;
        n.mode = st.st_mode & 07777;
        if (S_ISREG(st.st_mode)) {
            n.type = 'f';
            // The link count is recorded for files only, so a directory's count, which changes
            // with its subdirectories, never makes snapshots differ.
            n.links = static_cast<unsigned>(st.st_nlink);
            // A file extracted with no permission bits cannot be read by an ordinary user.
            n.content = ::access(it->path().c_str(), R_OK) == 0 ? readFile(it->path().string()) : "<unreadable>";
        } else if (S_ISDIR(st.st_mode)) {
            n.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            n.type = 'l';
            // The target is recorded as stored, relative or absolute, without being resolved.
            n.content = fs::read_symlink(it->path()).string();
        } else {
            n.type = 'o';
        }
        snap[rel] = n;
    }
    return snap;
}

}  // namespace quillmar::test
