#include "platform/ipc/DistributedNotificationCenter.h"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/base/SystemLog.h"
#include "platform/ipc/SessionBusConnection.h"

namespace sivo {
namespace {

constexpr const char* kObjectPath = "/com/tolm/sivo/Notifications";
constexpr const char* kInterface = "com.tolm.sivo.Notifications";
constexpr const char* kMember = "Posted";

// The observers of one centre. Delivery runs on the main loop; observers may be
// added or removed from any thread, and removing one during a delivery stops it
// from being called afterwards.
class ObserverRegistry {
public:
    using Observer = DistributedNotificationCenter::Observer;

    std::uint64_t add(const std::string& name, Observer observer) {
        std::lock_guard lock(mutex_);
        std::uint64_t id = nextId_++;
        observers_.emplace(id, Entry{name, std::make_shared<Observer>(std::move(observer))});
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        observers_.erase(id);
    }

    void deliver(const std::string& name) {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> matching;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, entry] : observers_) {
                if (entry.name == name) matching.emplace_back(id, entry.observer);
            }
        }
        for (const auto& [id, observer] : matching) {
            {
                std::lock_guard lock(mutex_);
                if (!observers_.count(id)) continue;
            }
            (*observer)(name);
        }
    }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Entry> observers_;
};

template <class Impl>
Subscription subscribe(const std::shared_ptr<Impl>& impl, const std::string& name,
                       DistributedNotificationCenter::Observer observer) {
    std::uint64_t id = impl->registry.add(name, std::move(observer));
    std::weak_ptr<Impl> weak = impl;
    return Subscription([weak, id] {
        if (auto strong = weak.lock()) strong->registry.remove(id);
    });
}

template <class Impl>
void deliverOnLoop(MainLoop& loop, const std::weak_ptr<Impl>& weak, std::string name) {
    loop.post([weak, name = std::move(name)] {
        if (auto strong = weak.lock()) strong->registry.deliver(name);
    });
}

// Whichever loop is MainLoop::main() when a delivery is posted; the shared centre
// uses it so that a program may install its loop after the centre exists.
class CurrentMainLoop final : public MainLoop {
public:
    void post(Task task) override { MainLoop::main().post(std::move(task)); }
    LoopHandle postAfter(double seconds, Task task) override {
        return MainLoop::main().postAfter(seconds, std::move(task));
    }
    LoopHandle watchFd(int fd, unsigned events, std::function<void(unsigned)> handler) override {
        return MainLoop::main().watchFd(fd, events, std::move(handler));
    }
    double now() const override { return MainLoop::main().now(); }
    void postFrame(Task task) override { MainLoop::main().postFrame(std::move(task)); }
    LoopHandle postFrameAfter(double seconds, Task task) override {
        return MainLoop::main().postFrameAfter(seconds, std::move(task));
    }
};

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DistributedNotificationCenter> inProcessCenter() {
    return std::make_shared<LocalNotificationCenter>(DistributedNotificationCenter::mainLoopOfTheMoment());
}

std::shared_ptr<DistributedNotificationCenter>& installedCenter() {
    static auto* center = new std::shared_ptr<DistributedNotificationCenter>(inProcessCenter());
    return *center;
}

std::shared_ptr<DistributedNotificationCenter> currentCenter() {
    std::lock_guard lock(sharedMutex());
    return installedCenter();
}

// What shared() hands out: forwards to the centre installed at the time of each
// call, so a reference kept across setShared() stays valid.
class SharedCenter final : public DistributedNotificationCenter {
public:
    void post(const std::string& name) override { currentCenter()->post(name); }
    Subscription addObserver(const std::string& name, Observer observer) override {
        auto center = currentCenter();
        auto subscription = std::make_shared<Subscription>(center->addObserver(name, std::move(observer)));
        return Subscription([subscription] { subscription->reset(); });
    }
};

}  // namespace

DistributedNotificationCenter& DistributedNotificationCenter::shared() {
    static auto* center = new SharedCenter();
    return *center;
}

void DistributedNotificationCenter::setShared(std::shared_ptr<DistributedNotificationCenter> center) {
    if (!center) center = inProcessCenter();
    std::shared_ptr<DistributedNotificationCenter> previous;
    std::lock_guard lock(sharedMutex());
    previous = std::exchange(installedCenter(), std::move(center));
}

MainLoop& DistributedNotificationCenter::mainLoopOfTheMoment() {
    static CurrentMainLoop* loop = new CurrentMainLoop();
    return *loop;
}

// MARK: - LocalNotificationCenter

struct LocalNotificationCenter::Impl {
    explicit Impl(MainLoop& loop) : loop(loop) {}
    MainLoop& loop;
    ObserverRegistry registry;
};

LocalNotificationCenter::LocalNotificationCenter(MainLoop& loop) : impl_(std::make_shared<Impl>(loop)) {}
LocalNotificationCenter::~LocalNotificationCenter() = default;

void LocalNotificationCenter::post(const std::string& name) {
    deliverOnLoop(impl_->loop, std::weak_ptr<Impl>(impl_), name);
}

Subscription LocalNotificationCenter::addObserver(const std::string& name, Observer observer) {
    return subscribe(impl_, name, std::move(observer));
}

// MARK: - DBusNotificationCenter

struct DBusNotificationCenter::Impl {
    explicit Impl(MainLoop& loop) : loop(loop) {}

    MainLoop& loop;
    ObserverRegistry registry;

    // Signals are received on the bus connection's own thread, so that delivery
    // works whatever loop the process runs; each is then posted to the main loop.
    std::unique_ptr<SessionBusConnection> bus;
    GDBusConnection* connection = nullptr;
    guint subscription = 0;

    static void received(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) return;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(&s)", &name);
        auto* weak = static_cast<std::weak_ptr<Impl>*>(data);
        if (auto strong = weak->lock()) deliverOnLoop(strong->loop, *weak, name);
    }

    static void freeWeak(gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); }

    // Returns an error message, or "" when connected and subscribed.
    std::string connect(const std::weak_ptr<Impl>& self) {
        bus = std::make_unique<SessionBusConnection>();
        if (!bus->connection()) return bus->failure();
        connection = bus->connection();
        bus->start([&] {
            subscription = g_dbus_connection_signal_subscribe(connection, nullptr, kInterface, kMember, kObjectPath,
                                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, received,
                                                              new std::weak_ptr<Impl>(self), freeWeak);
            // A round trip: once the bus answers, it has the match rule, so anything
            // posted from now on reaches this centre's observers.
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId", nullptr,
                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (reply) g_variant_unref(reply);
            g_clear_error(&error);
        });
        return {};
    }

    void disconnect() {
        if (!connection) return;
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        connection = nullptr;
        bus.reset();
    }
};

DBusNotificationCenter::DBusNotificationCenter(MainLoop& loop) : impl_(std::make_shared<Impl>(loop)) {
    std::string failure = impl_->connect(impl_);
    if (!failure.empty()) {
        SystemLog::write("Sivo: no D-Bus session bus (" + failure + "); notifications stay within this process");
    }
}

DBusNotificationCenter::~DBusNotificationCenter() { impl_->disconnect(); }

void DBusNotificationCenter::post(const std::string& name) {
    if (!impl_->connection) {
        deliverOnLoop(impl_->loop, std::weak_ptr<Impl>(impl_), name);
        return;
    }
    // D-Bus strings are UTF-8 without NUL; such a name could not be observed anyway.
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) return;
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(impl_->connection, nullptr, kObjectPath, kInterface, kMember,
                                       g_variant_new("(s)", name.c_str()), &error)) {
        SystemLog::write(std::string("Sivo: could not post ") + name + ": " +
                         (error ? error->message : "unknown error"));
        g_clear_error(&error);
    }
}

Subscription DBusNotificationCenter::addObserver(const std::string& name, Observer observer) {
    return subscribe(impl_, name, std::move(observer));
}

bool DBusNotificationCenter::connected() const { return impl_->connection != nullptr; }

}  // namespace sivo
