// Replacing a file whole or not at all: the new bytes go to a temporary in the file's own
// directory, which is renamed over the file only when it is complete, so an interrupted write
// leaves the old file or the new one, never half of one. The local manifest and every extracted
// file are written this way. (A download's partial file is moved onto its destination by
// atomicReplace, which deletes the destination first and then renames, so a failed rename leaves
// no file there at all; and the settings file is rewritten in place: both have rules of their
// own.)
//
// Index:
//   fileWriter        the caller's copy step: writes the new bytes into the open temporary
//   closeErrors       whether a failed close of the written temporary counts
//   temporaryFile     a temporary created beside its place, open for writing
//   replacementNames  how messages name the temporary and its place
//   renameIntoPlace   fills, closes and renames a temporary over its place, or removes it
//
// The caller creates the temporary, because how it is named is the caller's rule (a fixed name
// that the next run reuses, or a fresh one made exclusively), and so is its mode.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>

#include "app/error.hpp"
#include "app/scoped_fd.hpp"

namespace quillmar {

// Writes the new bytes into `fd`; `shownPath` is the name its messages should use.
using fileWriter = std::function<result<>(int fd, const std::string& shownPath)>;

// Whether a failed close of the written temporary fails the replacement. Some writers check what
// they wrote on their own (a CRC over the bytes read back, say) and let the close pass.
enum class closeErrors { ignored, reported };

// A temporary beside the file it is to replace.
struct temporaryFile {
    int dirFd = AT_FDCWD;  // the directory of the temporary and of its place; not owned
    std::string name{};    // the temporary's name, relative to dirFd
    scopedFd file{};       // open for writing
};

struct replacementNames {
    std::string temporary;  // names the file in the writer's and the close's messages
    std::string target;     // names the file in the rename's message
};

// Fills `temp` through `write`, closes it and renames it to `target` (relative to temp.dirFd,
// the same directory). On any failure the temporary is removed and whatever was at `target`
// stays as it was. Errors: the writer's own; "close TEMPORARY: <text>" when `onClose` reports
// it; "rename TARGET: <text>". The close and rename errors are marked as local ones.
result<> renameIntoPlace(temporaryFile temp, const std::string& target, const fileWriter& write, closeErrors onClose,
                         const replacementNames& shown);

}  // namespace quillmar
