// Stands in for the launcher executable: copied to a test's directory and run there, it prints
// what the Java search sees from that place.
//
//   install_dir_probe [delete-self]
//
// With "delete-self" it first removes its own file, as an update that replaced the launcher would.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "java/discovery.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "delete-self") {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::read_symlink("/proc/self/exe", ec), ec);
        if (ec) return 2;
    }
    for (const auto& dir : quillmar::installDirCandidates())
        std::printf("dir %s\n", dir.c_str());
    std::printf("bundled %s\n", quillmar::resolveBundledJavaExecutable().c_str());
    std::printf("client %s\n", quillmar::resolveClientJavaExecutable().c_str());
    std::printf("%s", quillmar::describeJavaSearchPaths().c_str());
    return 0;
}
