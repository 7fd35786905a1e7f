#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/MainLoop.h"
#include "platform/base/Subscription.h"

namespace sivo {

// Name-only notifications between the two programs ("com.tolm.sivo.*" and the
// appearance notification). Observers are called on the main loop.
class DistributedNotificationCenter {
public:
    using Observer = std::function<void(const std::string& name)>;
    virtual ~DistributedNotificationCenter() = default;

    virtual void post(const std::string& name) = 0;
    virtual Subscription addObserver(const std::string& name, Observer observer) = 0;

    // The process-wide centre, installed by the program's composition root; until
    // then, and after setShared(nullptr), a LocalNotificationCenter on
    // mainLoopOfTheMoment().
    static DistributedNotificationCenter& shared();
    static void setShared(std::shared_ptr<DistributedNotificationCenter> center);

    // A loop that hands each call to whichever loop is MainLoop::main() at the time,
    // so that a program may install its loop after its centre exists.
    static MainLoop& mainLoopOfTheMoment();
};

// Delivers within this process only, on `loop` (the test double, and the
// fallback when there is no session bus).
class LocalNotificationCenter final : public DistributedNotificationCenter {
public:
    explicit LocalNotificationCenter(MainLoop& loop);
    ~LocalNotificationCenter() override;
    void post(const std::string& name) override;
    Subscription addObserver(const std::string& name, Observer observer) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Broadcasts a signal on the D-Bus session bus; every process's observers
// (this one's too) get it on their main loop. Without a bus it logs once and
// delivers within the process.
class DBusNotificationCenter final : public DistributedNotificationCenter {
public:
    explicit DBusNotificationCenter(MainLoop& loop);
    ~DBusNotificationCenter() override;
    void post(const std::string& name) override;
    Subscription addObserver(const std::string& name, Observer observer) override;
    bool connected() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace sivo
