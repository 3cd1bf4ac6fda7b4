#include "app/files.hpp"

#include <sys/stat.h>

namespace quillmar {

bool fileExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode);
}

}  // namespace quillmar

#include <cctype>
#include <cstring>

namespace quillmar {

std::string errnoText(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    std::string text = ::strerror_r(err, buf, sizeof buf);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::string pathErrorText(const std::string& op, const std::string& path, int err) {
    return op + " " + path + ": " + errnoText(err);
}

}  // namespace quillmar
