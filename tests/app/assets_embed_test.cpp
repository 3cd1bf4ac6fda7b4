// The pictures compiled into the program are the files of the assets folder, byte for byte.
#include "app/assets_embed.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quillmar {
namespace {

TEST(assetsEmbed, everyFileIsTheAssetsFolderCopy) {
    const auto paths = embeddedPaths();
    // The count pins the set, so embedding a file or dropping one fails here until this number
    // changes.
    ASSERT_EQ(paths.size(), 12u);
    for (std::string_view path : paths) {
        SCOPED_TRACE(std::string(path));
        const auto bytes = embeddedFile(path);
        ASSERT_TRUE(bytes);
        // Each embedded name is read again as a path under the source directory, so names must
        // match the tree exactly.
        const std::string onDisk = test::readFile(std::string(QUILLMAR_SOURCE_DIR) + "/" + std::string(path));
        ASSERT_EQ(bytes->size(), onDisk.size());
        EXPECT_EQ(std::memcmp(bytes->data(), onDisk.data(), onDisk.size()), 0);
    }
}

TEST(assetsEmbed, unknownOrNearMissPathsAreAbsent) {
    // Lookups must match exactly: an empty path, the folder itself, a missing prefix, a leading
    // slash, a trailing space or other letter case all miss.
    for (const char* path : {"", "assets", "assets/", "bg.png", "/assets/bg.png", "assets/temp/new_10.png",
                             "assets/temp/new_1.png ", "assets/BG.png"}) {
        EXPECT_FALSE(embeddedFile(path)) << path;
    }
}

}  // namespace
}  // namespace quillmar
