// The compiled-in content the window shows: website links and news entries.
//
// Index:
//   navLink         one website link: its button text and URL
//   newsItem        one news entry: headline, date, URL and picture
//   navLinkCount, newsItemCount   how many rows the two tables have
//   navLinks        the three website links, in display order
//   newsItems       the nine news entries, newest first
//
// The URLs are built from the build-time hosts on each call, so a test that replaces the hosts
// sees them too.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quillmar {

// One row of the link bar.
struct navLink {
    std::string Label;  // text on the button
    std::string URL;    // opened with the desktop's URL opener
};

// One news card.
struct newsItem {
    std::string Title;  // headline on the card
    std::string Date;   // shown exactly as stored, never parsed
    std::string URL;    // opened on a click
    std::string Image;  // file name under assets/temp
};

inline constexpr std::size_t navLinkCount = 3;   // Vote, Store, Website
inline constexpr std::size_t newsItemCount = 9;  // one per picture under assets/temp

std::array<navLink, navLinkCount> navLinks();     // Vote, Store, Website, in display order
std::array<newsItem, newsItemCount> newsItems();  // newest first, in display order

}  // namespace quillmar
