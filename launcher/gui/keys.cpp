/*
 * Queues key presses on the frame state and hands the whole queue to the next layout, leaving it
 * empty.
 */
#include "gui/keys.hpp"

#include <utility>

#include "gui/frame.hpp"

namespace quillmar {

void deliverKey(frameState& frame, const keyPress& press) { frame.keys.push_back(press); }

std::vector<keyPress> takeKeys(const layoutContext& ctx) { return std::exchange(ctx.frame->keys, {}); }

}  // namespace quillmar
