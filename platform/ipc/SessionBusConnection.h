#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace sivo {

// A private connection to the D-Bus session bus whose signals and call replies are
// handled on a thread of its own, so they arrive whatever loop the process runs
// (handlers post on to the main loop). Private: closing it never touches other
// connections in the process, and a lost bus does not end the process.
class SessionBusConnection {
public:
    // Connects; without a bus, connection() is null and failure() says why.
    SessionBusConnection();
    // Stops the thread and closes the connection; whoever subscribed through it
    // unsubscribes first.
    ~SessionBusConnection();
    SessionBusConnection(const SessionBusConnection&) = delete;
    SessionBusConnection& operator=(const SessionBusConnection&) = delete;

    GDBusConnection* connection() const;
    const std::string& failure() const;

    // Runs `setUp` with the connection's context as the calling thread's default, so
    // that the signal subscriptions and asynchronous calls it makes call back on the
    // connection's thread, then starts that thread. Once; nothing without a bus.
    void start(const std::function<void()>& setUp);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sivo
