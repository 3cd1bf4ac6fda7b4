// SHA-256 for tests and test tools, through OpenSSL: an answer computed apart from the launcher's
// own digest code, so a test can check the launcher against it.
//
// Index:
//   sha256Hex       digest of bytes held in memory, lower-case hex
//   fileSHA256Hex   digest of a file read in pieces, lower-case hex; throws when it cannot be read
#pragma once

#include <string>

namespace quillmar::localhttps {

std::string sha256Hex(const std::string& bytes);
std::string fileSHA256Hex(const std::string& path);

}  // namespace quillmar::localhttps
