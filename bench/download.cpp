// Benchmark driver: downloadFile of one URL to one path, with a reporter that does what the
// window's does (lock, store the text and percent, request a coalesced redraw that a frame
// thread picks up). Prints the elapsed wall time in seconds.
//
//   bench_download URL DESTINATION
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "net/http.hpp"

namespace {

// The shared status and the coalescing redraw request of the window.
struct windowStatus {
    std::mutex mu;
    std::string text;
    int percent = 0;
    std::atomic<bool> redrawPending{false};
    std::condition_variable redraw;
    bool closing = false;
    long frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_download URL DESTINATION\n");
        return 2;
    }
    windowStatus window;
    std::thread frameLoop([&] {
        std::unique_lock lock(window.mu);
        while (!window.closing) {
            window.redraw.wait(lock, [&] { return window.closing || window.redrawPending.load(); });
            window.redrawPending = false;
            ++window.frames;  // a frame reads text and percent under the lock
        }
    });
    quillmar::statusReporter reporter = [&](const std::string& text, int percent) {
        bool wake;
        {
            std::lock_guard lock(window.mu);
            window.text = text;
            window.percent = percent;
            wake = !window.redrawPending.exchange(true);
        }
        if (wake) window.redraw.notify_one();
    };

    const auto start = std::chrono::steady_clock::now();
    auto result = quillmar::downloadFile(argv[1], argv[2], "Downloading client", 55, 85, reporter);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    {
        std::lock_guard lock(window.mu);
        window.closing = true;
    }
    window.redraw.notify_one();
    frameLoop.join();
    if (!result) {
        std::fprintf(stderr, "download failed: %s\n", result.error().message.c_str());
        return 1;
    }
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "last status: %s at %d, %ld frames\n", window.text.c_str(), window.percent, window.frames);
    return 0;
}
