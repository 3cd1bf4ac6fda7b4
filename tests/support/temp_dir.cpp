/*
 * Scoped fixtures for process-wide state (a scratch directory, one environment variable, the
 * working directory, the umask and the file size limit), plus whole-file helpers. Each constructor
 * saves what was there and its destructor puts it back. Environment, working directory, umask and
 * rlimit belong to the whole process, so nested objects of one kind must end in reverse order for
 * the first saved value to come back last.
 */
#include "support/temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillmar::test {

namespace fs = std::filesystem;

tempDir::tempDir() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "quillmar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

tempDir::~tempDir() {
    // Every filesystem call here reports into ec, so the destructor never throws.
    std::error_code ec;
    // Tests may leave read-only directories behind; make them writable so removal succeeds.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left alone so chmod never reaches through a link to a directory outside the
        // tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path.c_str(), 0755);
    // Whatever cannot be removed stays behind silently.
    fs::remove_all(path, ec);
}

std::string tempDir::operator/(const std::string& rel) const { return path + "/" + rel; }

scopedEnv::scopedEnv(const std::string& n, std::optional<std::string> value) : name(n) {
    // The old value is copied before setenv runs, because the pointer getenv returned may no
    // longer be valid afterwards.
    if (const char* old = std::getenv(name.c_str())) previous = old;
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

scopedEnv::~scopedEnv() {
    if (previous)
        ::setenv(name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

scopedCwd::scopedCwd(const std::string& dir) : previous(fs::current_path().string()) { fs::current_path(dir); }

scopedCwd::~scopedCwd() {
    std::error_code ec;
    // The non-throwing overload: if the old directory has gone meanwhile, the working directory
    // stays where it is.
    fs::current_path(previous, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string readFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    if (in) out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& content, unsigned mode) {
    // Missing parent directories are made first; a failure here throws
    // std::filesystem::filesystem_error, not runtime_error.
    fs::create_directories(fs::path(path).parent_path());
    {
        // The stream closes at the end of this block, before chmod, so the content is flushed even
        // when the mode makes the file read-only.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << content;
    }
    ::chmod(path.c_str(), mode);
}

unsigned fileMode(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    // The file-type bits are masked off, keeping set-user-ID, set-group-ID, sticky and rwx; a 0755
    // directory reads back as 0755.
    return st.st_mode & 07777;
}

void ownTree(const std::string& path, uid_t owner) {
    const auto own = [owner](const std::string& element) {
        // A group of (gid_t)-1 leaves the group unchanged; lchown changes a link itself, not its
        // target.
        if (::lchown(element.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
            throw std::runtime_error("cannot give " + element + " to user " + std::to_string(owner));
        }
    };
    own(path);
    // symlink_status, so a link to a directory is owned but not descended into.
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        own(entry.path().string());
}

// umask returns the old mask while it sets the new one, so this one call both saves and sets.
scopedUmask::scopedUmask(mode_t mask) : previous(::umask(mask)) {}
scopedUmask::~scopedUmask() { ::umask(previous); }

scopedFileSizeLimit::scopedFileSizeLimit(rlim_t bytes) {
    // SIGXFSZ is ignored first, with the old action saved, so that a write past the limit fails
    // with EFBIG instead of the signal ending the process.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction);
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit changes; the hard limit stays, so the destructor can raise the soft
    // limit back.
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
}

// Restores in reverse order: the limit first, then the signal action.
scopedFileSizeLimit::~scopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::sigaction(SIGXFSZ, &previousAction, nullptr);
}

}  // namespace quillmar::test
