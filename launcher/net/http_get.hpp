// GET of a small document held whole in memory (the manifest, the runtime asset listing).
//
// Index:
//   documentSizeLimit   the largest body httpGetBytes holds in memory (4 MiB)
//   httpGetBytes        GET a URL into memory (any 2xx status), within 120 s, up to a size limit
#pragma once

#include <cstdint>
#include <string>

#include "app/error.hpp"

namespace quillmar {

// httpGetBytes refuses a body larger than this, before holding more than this in memory.
inline constexpr int64_t documentSizeLimit = int64_t{4} * 1048576;

// The whole body of a GET on a 2xx status; otherwise "HTTP <code> for <url>", the transport
// error, or 'Get "<url>": response body larger than 4 MiB' (after gzip decoding; the limit as
// given, in MiB or KiB when it is a whole number of them, else in bytes). A body that
// ends with the connection counts only when TLS closed it with close_notify; otherwise, as for
// a gzip stream without its end, the error reads "unexpected EOF". The URL in a
// message has its user information redacted.
result<std::string> httpGetBytes(const std::string& url, int64_t limit = documentSizeLimit);

}  // namespace quillmar
