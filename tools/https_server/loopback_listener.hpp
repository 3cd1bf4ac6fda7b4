// A listening TCP socket on 127.0.0.1, the one way the local servers and test peers open theirs.
//
// Index:
//   loopbackListener   the socket and the port it got
//   listenOnLoopback   binds and listens on 127.0.0.1 (port 0: any free one); throws when it cannot
#pragma once

namespace quillmar::localhttps {

struct loopbackListener {
    int fd = -1;  // the caller's to close
    int port = 0;
};

// SO_REUSEADDR is set, so a fixed port can be taken again at once after a restart. Throws
// std::runtime_error "cannot listen on 127.0.0.1:PORT: REASON", leaving no socket open.
loopbackListener listenOnLoopback(int port, int backlog);

}  // namespace quillmar::localhttps
