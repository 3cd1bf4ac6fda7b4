// Redraw requests from many threads coalesce into one pending SDL event. SDL's event queue runs
// without a display (the dummy video driver), so this needs no X server.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <thread>
#include <vector>

#include "gui/redraw.hpp"
#include "support/temp_dir.hpp"

namespace quillmar::test {
namespace {

int queued(Uint32 type) {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

TEST(redraw, manyRequestsFromManyThreadsLeaveOnePendingEvent) {
    scopedEnv driver("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    redrawSignal signal;
    ASSERT_TRUE(initRedrawSignal(signal).has_value());

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&signal] {
            for (int i = 0; i < 1000; ++i)
                requestRedraw(signal);
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(queued(signal.eventType), 1);

    // The loop takes the event: the next request queues exactly one more.
    SDL_Event e;
    ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, signal.eventType, signal.eventType), 1);
    EXPECT_TRUE(takeRedraw(signal, e.type));
    EXPECT_EQ(queued(signal.eventType), 0);
    requestRedraw(signal);
    requestRedraw(signal);
    EXPECT_EQ(queued(signal.eventType), 1);
    EXPECT_FALSE(takeRedraw(signal, SDL_MOUSEMOTION));  // other events leave the flag alone
    EXPECT_TRUE(signal.pending.load());
    SDL_Quit();
}

}  // namespace
}  // namespace quillmar::test
