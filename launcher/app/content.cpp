/*
 * Builds the link bar and news tables fresh on each call from the current hosts, so a host
 * override made by a test shows in the URLs.
 */
#include "app/content.hpp"

#include "app/build_config.hpp"

namespace quillmar {

// Vote and Store live under the website host, but the Website button opens the download host.
std::array<navLink, navLinkCount> navLinks() {
    const std::string website = "https://" + websiteHost();
    return {{
        {"Vote", website + "/vote"},
        {"Store", website + "/store"},
        {"Website", "https://" + downloadHost()},
    }};
}

// Every entry links to the website's root. Image is a bare file name, looked up under assets/temp.
std::array<newsItem, newsItemCount> newsItems() {
    const std::string home = "https://" + websiteHost();
    return {{
        {"Game Update #9 - Solstice", "4 June 2026", home, "new_1.png"},
        {"Game Update #8 - Raid of Kings", "3 June 2026", home, "new_2.png"},
        {"Summer Sweep-Up 2026", "2 June 2026", home, "new_3.png"},
        {"New Regional Worlds", "29 May 2026", home, "new_4.png"},
        {"Clan Citadels Reopen", "15 May 2026", home, "new_5.png"},
        {"Spring Event 2026", "1 April 2026", home, "new_6.png"},
        {"Combat Rebalance", "15 March 2026", home, "new_7.png"},
        {"Slayer Expansion", "1 March 2026", home, "new_8.png"},
        {"New Year Event", "1 January 2026", home, "new_9.png"},
    }};
}

}  // namespace quillmar
