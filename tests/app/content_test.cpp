#include <gtest/gtest.h>

#include "app/build_config.hpp"
#include "app/content.hpp"

namespace quillmar {
namespace {

TEST(content, LinksAndNewsFollowTheHosts) {
    const scopedTestOverride hosts(
        launcherHostsOverride,
        hostOverrides{.website = "web.test:8443", .download = "dl.test", .manifest = "", .adoptiumApi = ""});
    const auto links = navLinks();
    EXPECT_EQ(links[0].Label, "Vote");
    EXPECT_EQ(links[0].URL, "https://web.test:8443/vote");
    EXPECT_EQ(links[1].Label, "Store");
    EXPECT_EQ(links[1].URL, "https://web.test:8443/store");
    EXPECT_EQ(links[2].Label, "Website");
    EXPECT_EQ(links[2].URL, "https://dl.test");
    const auto news = newsItems();
    for (size_t i = 0; i < news.size(); ++i) {
        EXPECT_EQ(news[i].URL, "https://web.test:8443");
        EXPECT_EQ(news[i].Image, "new_" + std::to_string(i + 1) + ".png");
    }
    EXPECT_EQ(news[0].Title, "Game Update #9 - Solstice");
    EXPECT_EQ(news[8].Date, "1 January 2026");
    EXPECT_NE(manifestHost(), "") << "an empty override keeps the compiled-in host";
}

}  // namespace
}  // namespace quillmar
