// Error values shared by every area of the launcher.
//
// Index:
//   error          a failure's text, plus the wrapped cause's text when a context was added
//   result<T>      std::expected<T, error> that must not be dropped; result<> for operations that return nothing
//   makeError      an error from a message
//   wrapError      prefix + the cause's message, keeping the cause's text and whether it was local
//   fail           std::unexpected(makeError(...)) for `return fail(...)`
//
// A failure is passed up one way: `if (!x) return fail(x.error());` (or with `if (auto x = ...; !x)`),
// whatever the caller's own result type is.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmar {

// A failure as the player or a caller sees it. `message` is the whole text; `cause` is the text
// of the wrapped error when a context prefix was added, so callers can still test the original.
struct error {
    std::string message;     // full text, e.g. "atomic replace client.jar: permission denied"
    std::string cause;       // wrapped error's text, empty when nothing was wrapped
    bool localFile = false;  // the failure was on a local file (create, write, rename, remove), not the peer
};

// std::expected<T, error> that the compiler will not let a caller drop: g++ 12's std::expected is
// not [[nodiscard]], and a failure nobody looks at is a failure reported as success. Where a
// result is deliberately ignored, the call says so with (void).
template <class T = void>
class [[nodiscard]] result : public std::expected<T, error> {
public:
    using std::expected<T, error>::expected;
    using std::expected<T, error>::operator=;
    result() = default;
    result(std::expected<T, error> plain) : std::expected<T, error>(std::move(plain)) {}
};

// An error carrying `message` and no cause.
error makeError(std::string message);

// An error whose message is `prefix` followed by the cause's message, e.g.
// wrapError("atomic replace client.jar: ", cause).
error wrapError(std::string_view prefix, const error& cause);

// Shorthand for returning a failure from a function that returns result<T>; fail(x.error()) passes
// a callee's failure up unchanged.
std::unexpected<error> fail(std::string message);
std::unexpected<error> fail(error e);

}  // namespace quillmar
