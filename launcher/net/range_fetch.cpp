/*
 * Runs requests one after another on a kept-alive session: a small document read whole and checked
 * as it grows, then exact byte ranges of a file. Both go through runExchangeIn on the session's
 * client with the default framing proof of a body's end. fetchRange checks the final head (status
 * 206, an exact Content-Range, a matching Content-Length) before any body is taken, then counts
 * the body so that neither excess nor shortfall passes. A session comes from openRangeSession and
 * carries one request at a time.
 */
#include "net/range_fetch.hpp"

#include <chrono>

#include "app/text.hpp"

namespace quillmar {
namespace {

// Reads "bytes A-B/T" exactly: false for anything else (no spaces inside, decimal digits only).
bool parseExactContentRange(std::string_view value, int64_t& first, int64_t& last, int64_t& total) {
    // The unit must match exactly, case and single space included, so "Bytes 0-9/10" or "bytes
    // 0-9/10" is refused.
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit) return false;
    value.remove_prefix(unit.size());
    auto number = [&value](int64_t& out, char end) {
        size_t digits = 0;
        out = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
            // Stops before out * 10 + 9 could pass INT64_MAX, so a number this close to the limit
            // is refused rather than wrapped.
            if (out > (INT64_MAX - 9) / 10) return false;
            out = out * 10 + (value[digits] - '0');
            ++digits;
        }
        if (digits == 0) return false;
        value.remove_prefix(digits);
        // The last number must end the value: "bytes 0-9/10x" fails here.
        if (end == '\0') return value.empty();
        if (value.empty() || value.front() != end) return false;
        value.remove_prefix(1);
        return true;
    };
    return number(first, '-') && number(last, '/') && number(total, '\0');
}

}  // namespace

// A timeout of 0 means no overall limit on each exchange.
rangeSession openRangeSession() { return {openExchangeSession(std::chrono::seconds{0})}; }

result<std::string> fetchDocument(rangeSession& session, const std::string& url, const documentCheck& check) {
    std::string body;
    const std::string shown = redactURLUserInfo(url);
    auto onHead = [&](const responseHead& head) -> result<> {
        if (head.status != 200) return fail("HTTP " + std::to_string(head.status) + " for " + shown);
        return {};
    };
    auto onBody = [&](const char* data, size_t size) -> result<> {
        body.append(data, size);
        // The check sees the whole body received so far on every piece, not just the new bytes.
        return check ? check(body) : result<>{};
    };
    // With no Range the exchange may offer and decode gzip.
    exchangeOutcome outcome = runExchangeIn(*session.session, url, "", onHead, onBody);
    if (!outcome.completed) return fail(outcome.completed.error());
    return body;
}

result<> fetchRange(rangeSession& session, const std::string& url, int64_t first, int64_t last, int64_t fileLength,
                    const rangeBytes& onBytes) {
    const std::string shown = redactURLUserInfo(url);
    // The range is inclusive: first 100 and last 199 give 100 bytes.
    const int64_t wanted = last - first + 1;
    int64_t received = 0;
    auto onHead = [&](const responseHead& head) -> result<> {
        // Returning an error here stops the exchange before any of the body is read.
        if (head.status != 206) return fail("HTTP " + std::to_string(head.status) + " to a range request for " + shown);
        int64_t a = 0, b = 0, total = 0;
        // A different range, or a total that shows the file changed length, is refused before any
        // body byte is read.
        if (!parseExactContentRange(head.contentRange, a, b, total) || a != first || b != last || total != fileLength)
            return fail("HTTP 206 for " + shown + " answers \"" + head.contentRange + "\", not bytes " +
                        std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(fileLength));
        // A length of -1 is unknown, so only a known length is compared.
        if (head.contentLength >= 0 && head.contentLength != wanted)
            return fail("HTTP 206 for " + shown + " announces " + std::to_string(head.contentLength) + " bytes, not " +
                        std::to_string(wanted));
        return {};
    };
    auto onBody = [&](const char* data, size_t size) -> result<> {
        // Compares against what remains, so excess bytes are refused before onBytes sees them.
        if (static_cast<int64_t>(size) > wanted - received)
            return fail("HTTP 206 for " + shown + " sends more than the range asked");
        received += static_cast<int64_t>(size);
        return onBytes(std::string_view(data, size));
    };
    exchangeOutcome outcome = runExchangeIn(
        *session.session, url, "bytes=" + std::to_string(first) + "-" + std::to_string(last), onHead, onBody);
    if (!outcome.completed) return fail(outcome.completed.error());
    // A completed exchange alone does not prove the count: 60 of 100 bytes fails here.
    if (received != wanted)
        return fail("HTTP 206 for " + shown + " ended after " + std::to_string(received) + " of " +
                    std::to_string(wanted) + " bytes");
    return {};
}

}  // namespace quillmar
