#pragma once

#include <functional>
#include <memory>

namespace sivo {

// The slots of the extension points. Each port is a class whose own virtual
// functions do nothing; it derives from one of these with itself as the argument:
//
// - SharedPort: one instance for the whole process, reached through shared();
//   the base until the composition root installs a working one with setShared().
// - PortFactory: a new instance for each input controller, made by make(); the
//   base until the composition root installs a factory with setFactory().
//
// Only the programs' composition roots install implementations; tests install
// doubles. Main thread only.
template <class Port>
class SharedPort {
public:
    static Port& shared() { return *slot(); }
    // Installs the process-wide instance; null puts the do-nothing base back.
    static void setShared(std::shared_ptr<Port> instance) {
        slot() = instance ? std::move(instance) : std::make_shared<Port>();
    }

private:
    static std::shared_ptr<Port>& slot() {
        static std::shared_ptr<Port> instance = std::make_shared<Port>();
        return instance;
    }
};

template <class Port>
class PortFactory {
public:
    using Factory = std::function<std::shared_ptr<Port>()>;

    // A new instance from the installed factory, else the do-nothing base.
    static std::shared_ptr<Port> make() {
        const Factory& factory = slot();
        std::shared_ptr<Port> made = factory ? factory() : nullptr;
        return made ? made : std::make_shared<Port>();
    }
    // Installs the factory; an empty one puts the do-nothing base back.
    static void setFactory(Factory factory) { slot() = std::move(factory); }

private:
    static Factory& slot() {
        static Factory factory;
        return factory;
    }
};

}  // namespace sivo
