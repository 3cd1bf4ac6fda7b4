// The network layer in one include: HTTPS transfers on libcurl and their error wording.
//
// Index:
//   net/http_client.hpp    transport settings, user agent, phase limits
//   net/http_get.hpp       httpGetBytes: a small document held in memory, capped
//   net/download.hpp       downloadFile: the resumable download, partial files, progress
//   net/atomic_replace.hpp atomicReplace: moving a finished file into place
//   net/http_errors.hpp    the words of transport failures and isTransientDownloadErr
//   net/http_head.hpp      reading status lines, lengths and ranges of a response head
#pragma once

#include "net/atomic_replace.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"
#include "net/http_errors.hpp"
#include "net/http_get.hpp"
#include "net/http_head.hpp"
