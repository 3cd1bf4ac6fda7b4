/*
 * Moves a finished file onto its destination by deleting it and renaming, and reports a failed
 * rename as a local-file error.
 */
#include "net/atomic_replace.hpp"

#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "app/files.hpp"

namespace quillmar {

result<> atomicReplace(const std::string& source, const std::string& destination) {
    ::unlink(destination.c_str());
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        // The cause names both paths and keeps errno.
        error cause = localFileError("rename " + source, destination, errno);
        return fail(wrapError("atomic replace " + baseName(destination) + ": ", cause));
    }
    return {};
}

}  // namespace quillmar
