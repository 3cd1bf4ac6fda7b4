// The pictures of a start: the embedded PNG files decoded, the background, the nine news pictures
// and the window's icon, on worker threads while the window is being made. Layouts only ever draw
// the decoded pixels.
//
// Index:
//   loadPNG                 an embedded file decoded as PNG, or the error
//   loadNewsPNG             loadPNG of "assets/temp/<name>"
//   mustLoadOptionalPNG     the picture, or an empty one when it cannot be loaded
//   startPictures           the start's pictures: background, news in table order, window icon
//   pictureLoader           loads one embedded picture by path
//   pendingPictures         the start's pictures being decoded, and the threads decoding them
//   startDecodingPictures   decodes the start's pictures on worker threads
//   collectPictures         waits for them, decoding what no worker has taken yet
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/error.hpp"
#include "gui/picture.hpp"

namespace quillmar {

// Errors: "no embedded file <name>" or the decoder's "decode PNG: <reason>".
result<picture> loadPNG(const std::string& name);
result<picture> loadNewsPNG(const std::string& name);
picture mustLoadOptionalPNG(const std::string& name);

// The pictures of a start. A picture that fails to load is empty, in its own place only.
struct startPictures {
    picture background;         // "assets/bg.png"
    std::vector<picture> news;  // one per newsItems row, in table order
    picture icon;               // "assets/icon.png", the window's icon
};

// Loads one embedded picture by path; mustLoadOptionalPNG in the launcher.
using pictureLoader = std::function<picture(const std::string& path)>;

// The start's pictures being decoded. Each path is taken by exactly one thread, so each picture
// is decoded once; collectPictures makes the calling thread take its share too.
struct pendingPictures {
    struct shared {
        std::vector<std::string> paths;  // background, news in table order, icon
        std::vector<picture> decoded;    // one per path; each slot written by the thread that took it
        std::atomic<std::size_t> next{0};
        pictureLoader load;
    };
    std::shared_ptr<shared> work;
    std::vector<std::future<void>> workers;
};

// Starts decoding the start's pictures on `threads` worker threads (fewer when a thread cannot
// be started: collectPictures then decodes the rest). One by default: on two cores, shared with
// the window's creation, the display server and the Java probe, a second one did not bring the
// first frame sooner.
pendingPictures startDecodingPictures(pictureLoader load = mustLoadOptionalPNG, std::size_t threads = 1);

// Waits until every picture is decoded, decoding on this thread whatever no worker has taken, and
// hands them out. Call once.
startPictures collectPictures(pendingPictures& pending);

}  // namespace quillmar
