/*
 * Runs a whole-file replacement's steps in order (write, close, rename), each only when the steps
 * before it succeeded, and unlinks the temporary by name after any failure.
 */
#include "app/replace_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "app/files.hpp"

namespace quillmar {

result<> renameIntoPlace(temporaryFile temp, const std::string& target, const fileWriter& write, closeErrors onClose,
                         const replacementNames& shown) {
    result<> done = write(temp.file.fd, shown.temporary);
    const int closeErr = temp.file.close();
    // The close above runs even after a failed write, so the descriptor is released on every path.
    if (done && closeErr != 0 && onClose == closeErrors::reported) {
        done = fail(localFileError("close", shown.temporary, closeErr));
    }
    if (done && ::renameat(temp.dirFd, temp.name.c_str(), temp.dirFd, target.c_str()) != 0) {
        done = fail(localFileError("rename", shown.target, errno));
    }
    // The temporary is closed by now, so only its name is removed; a failed rename leaves the
    // target as it was.
    if (!done) ::unlinkat(temp.dirFd, temp.name.c_str(), 0);
    return done;
}

}  // namespace quillmar
