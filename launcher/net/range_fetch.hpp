// Several GETs of one host on one reused connection: a small document read whole, then exact
// byte ranges of a file. A patch fetches what it lacks this way.
//
// Index:
//   rangeSession       one client kept for a series of requests
//   openRangeSession   a fresh one, with the download client's settings
//   documentCheck      looks at a document's bytes as they arrive; an error stops the request
//   fetchDocument      a whole body (status 200) in memory, checked as it grows
//   rangeBytes         receives a range's bytes in order
//   fetchRange         exactly the bytes first..last of a file of a known length
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "net/http_exchange.hpp"

namespace quillmar {

// One client whose connection carries the requests made through it, one after the other.
struct rangeSession {
    sessionHandle session;  // the client and its pool
};

// A session with the download client's settings and no overall time limit per request.
rangeSession openRangeSession();

// Sees every document byte received so far; an error ends the request (the rest is not read).
using documentCheck = std::function<result<>(std::string_view received)>;

// GETs `url` and returns its body when the answer is 200. Any other status, a transport failure
// or an error of `check` fails.
result<std::string> fetchDocument(rangeSession& session, const std::string& url, const documentCheck& check);

// Receives the bytes of a range in order; an error ends the request.
using rangeBytes = std::function<result<>(std::string_view bytes)>;

// GETs bytes first..last (inclusive) of `url` with "Range: bytes=first-last" and passes them to
// `onBytes`. Only a 206 answer whose Content-Range is exactly "bytes first-last/fileLength" is
// read; anything else (a 200 with the whole file, another range or length) fails before a byte of
// its body is taken, and so does a body with more or fewer bytes than asked.
result<> fetchRange(rangeSession& session, const std::string& url, int64_t first, int64_t last, int64_t fileLength,
                    const rangeBytes& onBytes);

}  // namespace quillmar
