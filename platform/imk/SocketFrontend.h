#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/Result.h"
#include "platform/imk/InputMethodKit.h"

namespace sivo::imk {

// Serves a server's clients in other processes over Unix sockets, from the main
// loop: each socket client becomes a session of the server (`Server::connect`),
// and its requests, the controller's calls and their answers cross the socket as
// lines (WireFormat.h). Tools may also ask for the visible panels and click them.
//
// No client can hold the loop: sockets are non-blocking; a client that stops
// reading is dropped once its outgoing buffer overflows or stays unwritable past a
// deadline; a query waits for an answer only for the active client, in its own
// request, once per turn, and the client's further lines wait for its next turn; a
// client that lets a wait run out is not waited for again.
class SocketFrontend {
public:
    // Serves `server`, which outlives the frontend.
    explicit SocketFrontend(Server& server);
    // Lets every client go and removes the socket file.
    ~SocketFrontend();
    SocketFrontend(const SocketFrontend&) = delete;
    SocketFrontend& operator=(const SocketFrontend&) = delete;

    // Listens on the server's connection name (socketPath). Peers of another user
    // are turned away. The calling thread, the loop that answers the keys, asks
    // the scheduler for short slices, so that a key wakes it ahead of other
    // programs' batch work.
    Result<void> listen();
    bool isListening() const;
    // Serves a socket that is already connected (one end of a socket pair) as a
    // client; the frontend owns it from now on.
    void adopt(int fd);
    // Clients connected now.
    std::size_t clientCount() const;
    // How long a query of the active client waits for its answer (seconds).
    void setQueryWait(double seconds);
    static constexpr double kDefaultQueryWait = 0.25;
    // How long a client may leave its socket unwritable before it is dropped, and
    // how much may wait for it meanwhile.
    static constexpr double kUnwritableDeadline = 3.0;
    static constexpr std::size_t kOutgoingLimit = 1 << 20;
    // Clients served at once. A newcomer past it takes the place of a client that
    // never activated, from the process holding the most connections; failing
    // that, of an inactive client of a process that holds more than the newcomer's
    // would; otherwise it is turned away.
    static constexpr std::size_t kClientLimit = 64;

    // $XDG_RUNTIME_DIR/sivo-imk-<uid>/<connection name> (the folder is private, 0700).
    static std::filesystem::path socketPath(const std::string& connectionName);
    // Creates the socket folder 0700 and checks that it is ours and private.
    static Result<std::filesystem::path> ensureSocketFolder();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sivo::imk
