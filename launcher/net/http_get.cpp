#include "net/http_get.hpp"

#include <chrono>

#include "app/text.hpp"
#include "net/http_exchange.hpp"

namespace quillmar {
namespace {

// A document's whole exchange, from connect to the last byte.
constexpr std::chrono::seconds getBytesTimeout{120};

// "4 MiB", "4 KiB", "100 bytes".
std::string sizeText(int64_t bytes) {
    if (bytes > 0 && bytes % 1048576 == 0) return std::to_string(bytes / 1048576) + " MiB";
    if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

result<std::string> httpGetBytes(const std::string& url, int64_t limit) {
    std::string body;
    const std::string shownURL = redactURLUserInfo(url);  // a password in the URL is never shown
    // A document is small; a larger body (announced, or found while decoding it) is refused
    // before it is held, so that a hostile or broken host cannot exhaust the memory.
    auto tooLarge = [&] { return fail("Get \"" + shownURL + "\": response body larger than " + sizeText(limit)); };
    exchangeOutcome outcome = runExchange(
        url, getBytesTimeout, "",
        [&](const responseHead& head) -> result<> {
            if (head.status < 200 || head.status > 299)
                return fail("HTTP " + std::to_string(head.status) + " for " + shownURL);
            if (head.contentLength > limit) return tooLarge();
            return {};
        },
        [&](const char* data, size_t size) -> result<> {
            if (size > static_cast<size_t>(limit) - body.size()) return tooLarge();
            body.append(data, size);
            return {};
        },
        // A document is used as it arrives, with nothing to check it against later.
        bodyEndProof::tlsCloseNotify);
    if (!outcome.completed) return fail(std::move(outcome.completed.error()));
    return body;
}

}  // namespace quillmar
