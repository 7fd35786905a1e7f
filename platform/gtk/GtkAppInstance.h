#pragma once

#include <functional>
#include <memory>
#include <string>

namespace sivo {

// The program as one GtkApplication on the session bus, named by its bundle
// identifier: a second start asks the first to present its window and ends. Without
// a session bus every start is the first.
class GtkAppInstance {
public:
    explicit GtkAppInstance(const std::string& identifier);
    ~GtkAppInstance();
    GtkAppInstance(const GtkAppInstance&) = delete;
    GtkAppInstance& operator=(const GtkAppInstance&) = delete;

    // Another process holds the name; it has been asked to come forward.
    bool handedOver() const { return handedOver_; }
    // Called when a later start asks this one to come forward.
    void setActivationHandler(std::function<void()> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool handedOver_ = false;
};

}  // namespace sivo
