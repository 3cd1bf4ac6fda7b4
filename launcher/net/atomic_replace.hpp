// Moving a finished file into place.
//
// Index:
//   atomicReplace   delete the destination, then rename the source onto it
#pragma once

#include <string>

#include "app/error.hpp"

namespace quillmar {

// Deletes `destination` (ignoring failure) and renames `source` onto it;
// "atomic replace <base name>: <cause>" with localFile set when the rename fails.
result<> atomicReplace(const std::string& source, const std::string& destination);

}  // namespace quillmar
