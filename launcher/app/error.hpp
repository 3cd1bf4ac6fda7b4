// Error values shared by every area of the launcher.
//
// Index:
//   error          a failure's text, plus the wrapped cause's text when a context was added
//   result<T>      std::expected<T, error>; result<> for operations that return nothing
//   makeError      an error from a message
//   wrapError      prefix + the cause's message, keeping the cause's text and whether it was local
//   fail           std::unexpected(makeError(...)) for `return fail(...)`
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillmar {

// A failure as the player or a caller sees it. `message` is the whole text; `cause` is the text
// of the wrapped error when a context prefix was added, so callers can still test the original.
struct error {
    std::string message;  // full text, e.g. "atomic replace client.jar: permission denied"
    std::string cause;    // wrapped error's text, empty when nothing was wrapped
    bool localFile = false;  // the failure was on a local file (create, write, rename, remove), not the peer
};

template <class T = void>
using result = std::expected<T, error>;

// An error carrying `message` and no cause.
error makeError(std::string message);

// An error whose message is `prefix` followed by the cause's message, e.g.
// wrapError("atomic replace client.jar: ", cause).
error wrapError(std::string_view prefix, const error& cause);

// Shorthand for returning a failure from a function that returns result<T>.
std::unexpected<error> fail(std::string message);
std::unexpected<error> fail(error e);

}  // namespace quillmar
