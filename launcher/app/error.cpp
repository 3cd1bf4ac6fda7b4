/*
 * Builds error values: plain messages, prefixed wraps that record the wrapped message as cause and
 * keep its localFile flag, and std::unexpected forms for returning failures.
 */
#include "app/error.hpp"

#include <utility>

namespace quillmar {

error makeError(std::string message) { return error{std::move(message), {}}; }

error wrapError(std::string_view prefix, const error& cause) {
    std::string text(prefix);
    text += cause.message;
    return error{std::move(text), cause.message, cause.localFile};
}

std::unexpected<error> fail(std::string message) { return std::unexpected(makeError(std::move(message))); }

std::unexpected<error> fail(error e) { return std::unexpected(std::move(e)); }

}  // namespace quillmar
