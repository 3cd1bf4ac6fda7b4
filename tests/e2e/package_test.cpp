// The Debian package built by cpack in this run, as a player's machine gets it: unpacked with
// dpkg-deb into a throwaway root, every file with its mode and owner, the desktop entry, the icon
// at each size, the control fields with the libraries dpkg-shlibdeps found, the build's hosts as
// the packaged program names them, lintian's verdict, and the unpacked program drawing its first frame under
// Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/launcher_version.hpp"
#include "support/fake_java.hpp"
#include "support/temp_dir.hpp"
#include "support/x_session.hpp"

namespace quillmar::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string packageName = "quillmar-launcher";
const std::string iconName = "quillmar-launcher";
const std::vector<int> iconSizes = {16, 24, 32, 48, 64, 128, 256};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") + 1 - first);
}

// The one .deb cpack wrote for this build.
std::string builtPackage() {
    std::vector<std::string> debs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(QUILLMAR_DEB_DIR, ec))
        if (entry.path().extension() == ".deb") debs.push_back(entry.path().string());
    if (debs.size() != 1)
        throw std::runtime_error(std::to_string(debs.size()) + " .deb files in " + QUILLMAR_DEB_DIR + ", expected one");
    return debs.front();
}

// Key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inEntry = false;
    for (const auto& line : lines(text)) {
        if (line.starts_with("[")) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (inEntry && eq != std::string::npos && !line.starts_with("#"))
            keys[trimmed(line.substr(0, eq))] = trimmed(line.substr(eq + 1));
    }
    return keys;
}

// The package names a Depends field asks for, alternatives included.
std::set<std::string> dependedOn(const std::string& field) {
    std::set<std::string> names;
    std::string item;
    for (std::istringstream in(field); std::getline(in, item, ',');) {
        std::string alternative;
        for (std::istringstream alts(item); std::getline(alts, alternative, '|');) {
            const std::string name = trimmed(alternative).substr(0, trimmed(alternative).find_first_of(" (:"));
            if (!name.empty()) names.insert(name);
        }
    }
    return names;
}

struct pngHeader {
    bool valid = false;
    std::uint32_t width = 0, height = 0;
    int colourType = -1;  // 6 is RGBA
};

pngHeader readPngHeader(const std::string& bytes) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    pngHeader header;
    if (bytes.size() < 26 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return header;
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i)
            v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    header.valid = true;
    header.width = be32(16);
    header.height = be32(20);
    header.colourType = static_cast<unsigned char>(bytes[25]);
    return header;
}

// The package unpacked with dpkg-deb into a fresh directory, as dpkg would lay it out.
class debianPackage : public testing::Test {
protected:
    void SetUp() override {
        deb = builtPackage();
        scopedUmask keepArchiveModes(0);  // tar applies the umask when it does not run as root
        const programRun unpack = runProgram({programOnPath("dpkg-deb"), "-x", deb, root.path});
        ASSERT_EQ(unpack.status, 0) << unpack.output;
    }

    std::string field(const std::string& name) const {
        const programRun run = runProgram({programOnPath("dpkg-deb"), "-f", deb, name});
        if (run.status != 0) throw std::runtime_error("dpkg-deb -f " + name + ": " + run.output);
        return trimmed(run.output.substr(0, run.output.find_last_not_of('\n') + 1));
    }

    std::string deb;
    tempDir root;
};

TEST_F(debianPackage, holdsExactlyTheProgramItsEntryIconsAndDocsWithTheirModes) {
    std::map<std::string, unsigned> expected = {
        {"usr/bin/quillmar-launcher", 0755},
        {"usr/share/applications/quillmar-launcher.desktop", 0644},
        {"usr/share/man/man6/quillmar-launcher.6.gz", 0644},
        {"usr/share/doc/quillmar-launcher/copyright", 0644},
        {"usr/share/doc/quillmar-launcher/changelog.gz", 0644},
    };
    for (int size : iconSizes) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        expected["usr/share/icons/hicolor/" + dim + "/apps/" + iconName + ".png"] = 0644;
    }

    std::map<std::string, unsigned> files;
    for (const auto& entry : fs::recursive_directory_iterator(root.path)) {
        const std::string rel = fs::relative(entry.path(), root.path).string();
        if (entry.is_symlink()) {
            ADD_FAILURE() << "unexpected symbolic link " << rel;
        } else if (entry.is_directory()) {
            EXPECT_EQ(fileMode(entry.path().string()), 0755u) << "directory " << rel;
        } else {
            EXPECT_TRUE(entry.is_regular_file()) << rel;
            files[rel] = fileMode(entry.path().string());
        }
    }
    EXPECT_EQ(files, expected);

    // dpkg-deb -x keeps the modes but not the owners; the archive's listing has them.
    const programRun listing = runProgram({programOnPath("dpkg-deb"), "-c", deb});
    ASSERT_EQ(listing.status, 0) << listing.output;
    int entries = 0;
    for (const auto& line : lines(listing.output)) {
        ++entries;
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    }
    EXPECT_GT(entries, static_cast<int>(expected.size()));
}

TEST_F(debianPackage, desktopEntryStartsTheInstalledProgramWithItsIcon) {
    const std::string path = root / "usr/share/applications/quillmar-launcher.desktop";
    const auto keys = desktopEntry(readFile(path));
    const std::map<std::string, std::string> fixed = {
        {"Type", "Application"}, {"Name", "Quillmar Launcher"}, {"Exec", "quillmar-launcher"},
        {"Icon", iconName},      {"Categories", "Game;"},       {"Terminal", "false"},
    };
    for (const auto& [key, value] : fixed) {
        const auto it = keys.find(key);
        ASSERT_NE(it, keys.end()) << key << " missing";
        EXPECT_EQ(it->second, value) << key;
    }
    ASSERT_TRUE(keys.contains("Comment"));
    EXPECT_FALSE(keys.at("Comment").empty());
    // Exec names a program the package installs on the default search path.
    EXPECT_TRUE(fs::is_regular_file(root / ("usr/bin/" + keys.at("Exec"))));

    const programRun validate = runProgram({programOnPath("desktop-file-validate"), path});
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");
}

class packageIcon : public debianPackage, public testing::WithParamInterface<int> {};

TEST_P(packageIcon, isAnRgbaPngOfItsSize) {
    const int size = GetParam();
    const std::string dim = std::to_string(size) + "x" + std::to_string(size);
    const std::string path = root / ("usr/share/icons/hicolor/" + dim + "/apps/" + iconName + ".png");
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    const pngHeader header = readPngHeader(readFile(path));
    ASSERT_TRUE(header.valid) << path << " is not a PNG";
    EXPECT_EQ(header.width, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.height, static_cast<std::uint32_t>(size));
    EXPECT_EQ(header.colourType, 6) << "not RGBA";
}

INSTANTIATE_TEST_SUITE_P(hicolor, packageIcon, testing::ValuesIn(iconSizes),
                         [](const testing::TestParamInfo<int>& info) { return "px" + std::to_string(info.param); });

TEST_F(debianPackage, controlFieldsNameTheLauncherAndTheLibrariesItLinks) {
    EXPECT_EQ(field("Package"), packageName);
    EXPECT_EQ(field("Version"), std::string(launcherVersion));
    EXPECT_EQ(field("Section"), "misc");  // "games" would have to live in /usr/games
    EXPECT_EQ(field("Priority"), "optional");
    EXPECT_FALSE(field("Maintainer").empty());
    const programRun arch = runProgram({programOnPath("dpkg"), "--print-architecture"});
    ASSERT_EQ(arch.status, 0) << arch.output;
    EXPECT_EQ(field("Architecture"), trimmed(lines(arch.output).at(0)));

    // dpkg-shlibdeps read these from the program; a package without them would install and then
    // fail to start on a machine that lacks one.
    const std::string depends = field("Depends");
    const auto names = dependedOn(depends);
    for (const char* library : {"libc6", "libstdc++6", "libgcc-s1", "libsdl2-2.0-0", "libgles2", "libcurl4", "libssl3",
                                "libzip4", "libarchive13", "libisal2", "zlib1g", "libfreetype6", "libstb0",
                                "libharfbuzz0b", "libfribidi0", "libfontconfig1"})
        EXPECT_TRUE(names.contains(library)) << library << " not in Depends: " << depends;
    // The fonts that draw what Inter lacks (Arabic, Hebrew, Chinese...) come along unless refused.
    const std::string recommends = field("Recommends");
    const auto recommended = dependedOn(recommends);
    for (const char* font : {"fonts-dejavu-core", "fonts-wqy-microhei"})
        EXPECT_TRUE(recommended.contains(font)) << font << " not in Recommends: " << recommends;
}

// Asked rather than searched for: an optimised build may split a host's text in its bytes.
TEST_F(debianPackage, programCarriesTheHostsOfItsBuild) {
    tempDir home;
    scopedEnv homeVar("HOME", home.path);
    const programRun version = runProgram({root / "usr/bin/quillmar-launcher", "--version"});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output, "Quillmar Launcher " + std::string(launcherVersion) + "\nwebsite " + BUILT_WEBSITE_HOST +
                                  "\ndownload " + BUILT_DOWNLOAD_HOST + "\nmanifest " + BUILT_MANIFEST_HOST +
                                  "\nadoptium " + BUILT_ADOPTIUM_API_HOST + "\n");
    EXPECT_TRUE(fs::is_empty(home.path));
}

TEST_F(debianPackage, lintianReportsNoErrors) {
    const programRun lint = runProgram({programOnPath("lintian"), "--no-tag-display-limit", deb});
    std::cout << lint.output;
    for (const auto& line : lines(lint.output))
        EXPECT_FALSE(line.starts_with("E: ")) << line;
    // lintian exits non-zero on errors, and also when it could not check the package at all.
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST_F(debianPackage, unpackedProgramDrawsItsFirstFrame) {
    struct session {  // ends the program before the display, however the test ends
        xSession display{1280, 800};
        childProgram launcher;
        ~session() { stopProgram(launcher); }
    };
    tempDir home;
    session run;
    childProgram& launcher = run.launcher;
    {
        scopedCwd inHome(home.path);  // the event log is written in the working directory
        envChanges env = run.display.clientEnvironment();
        env.insert({{"HOME", home.path}, {"QUILLMAR_FIRST_FRAME_MARKER", "1"}});
        launcher = startProgram({root / "usr/bin/quillmar-launcher"}, env);
    }
    EXPECT_TRUE(readUntil(launcher, "quillmar: first frame", 60s)) << "output:\n" << launcher.output;
}

}  // namespace
}  // namespace quillmar::test
