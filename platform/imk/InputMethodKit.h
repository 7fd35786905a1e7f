#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"

// Our stand-in for the input-method framework: a server under a connection name,
// one controller per client session instantiated by class name, and the calls a
// controller makes on its client. Ranges are UTF-16 code units; NSNotFound marks
// "no range". Clients connect in-process through `Server::connect`; a frontend
// (the socket's, `SocketFrontend`) serves clients of other processes the same way.
namespace sivo::imk {

using Index = std::int64_t;
inline constexpr Index NSNotFound = std::numeric_limits<Index>::max();

struct Range {
    Index location = NSNotFound;
    Index length = 0;
    static constexpr Range notFound() { return {NSNotFound, NSNotFound}; }
    bool operator==(const Range&) const = default;
};

// Modifier flags as the platform's key events carry them.
namespace flags {
inline constexpr std::uint64_t capsLock = 1ull << 16;
inline constexpr std::uint64_t shift = 1ull << 17;
inline constexpr std::uint64_t control = 1ull << 18;
inline constexpr std::uint64_t option = 1ull << 19;
inline constexpr std::uint64_t command = 1ull << 20;
inline constexpr std::uint64_t numericPad = 1ull << 21;
inline constexpr std::uint64_t help = 1ull << 22;
inline constexpr std::uint64_t function = 1ull << 23;
}  // namespace flags

// One key event: key down (10) or modifier change (12).
struct Event {
    enum Type : int { keyDown = 10, flagsChanged = 12 };
    int type = keyDown;
    std::uint16_t keyCode = 0;
    std::string characters;                   // with the modifiers applied
    std::string charactersIgnoringModifiers;  // without them
    std::uint64_t modifierFlags = 0;
    double timestamp = 0;  // seconds since start-up
    // What an X keyboard reported for the key, where the event came from one: its
    // key symbol (0: none, derive it from the key code and characters) and its
    // X key code.
    std::uint32_t keysym = 0;
    std::uint16_t x11KeyCode = 0;

    static constexpr std::uint64_t maskFor(int type) { return 1ull << type; }
};

// What a client application offers the input method (the text-input protocol).
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text, Range replacementRange) = 0;
    virtual void setMarkedText(const std::string& text, Range selectionRange, Range replacementRange) = 0;
    virtual Range selectedRange() = 0;
    virtual Range markedRange() = 0;
    // The text in `range`, nothing when the range is outside the document.
    virtual std::optional<std::string> substring(Range range) = 0;
    virtual Index length() = 0;
    // The line-height rectangle of a character in screen coordinates (y up), or an
    // all-zero rectangle when the client does not know it.
    virtual Rect lineHeightRectangle(Index characterIndex) = 0;
    virtual std::optional<std::string> bundleIdentifier() = 0;
};

struct MenuItem {
    std::string title;
    std::string action;  // the selector name, "" for a separator
    std::string keyEquivalent;
    bool isSeparator = false;
    std::function<void()> perform;
    static MenuItem separator() { return {"", "", "", true, nullptr}; }
};

struct Menu {
    std::vector<MenuItem> items;
};

class Server;

// The base of the controller the framework makes for every client session.
class InputController {
public:
    InputController(Server* server, std::shared_ptr<TextInput> client);
    virtual ~InputController();
    InputController(const InputController&) = delete;
    InputController& operator=(const InputController&) = delete;

    virtual std::uint64_t recognizedEvents(TextInput* sender);
    virtual void activateServer(TextInput* sender);
    virtual void deactivateServer(TextInput* sender);
    // The client ended the composition itself (a click elsewhere, a reset of its
    // context) and dropped its marked text; the focus stays.
    virtual void cancelComposition(TextInput* sender);
    // Whether the event was consumed (the client never sees it).
    virtual bool handleEvent(const Event* event, TextInput* sender);
    virtual Menu menu();

    // The client of this session, nothing once it went away.
    std::shared_ptr<TextInput> client() const { return client_.lock(); }
    Server* server() const { return server_; }

private:
    Server* server_;
    std::weak_ptr<TextInput> client_;
};

// Controller classes by name, as the bundle's dictionary names them.
class ControllerClasses {
public:
    using Factory = std::function<std::shared_ptr<InputController>(Server*, std::shared_ptr<TextInput>)>;
    static void registerClass(const std::string& name, Factory factory);
    static std::shared_ptr<InputController> instantiate(const std::string& name, Server* server,
                                                        std::shared_ptr<TextInput> client);
    static bool isRegistered(const std::string& name);
};

// One client connected to the server: its controller and the events it sends.
class ClientSession {
public:
    ClientSession(std::shared_ptr<InputController> controller, std::shared_ptr<TextInput> client);
    void activate();
    void deactivate();
    void cancelComposition();
    bool handle(const Event& event);
    Menu menu();
    const std::shared_ptr<InputController>& controller() const { return controller_; }
    const std::shared_ptr<TextInput>& client() const { return client_; }

private:
    std::shared_ptr<InputController> controller_;
    std::shared_ptr<TextInput> client_;
};

// The input-method server of the process, created under the connection name.
class Server {
public:
    Server(std::string connectionName, std::string bundleIdentifier, std::string controllerClassName);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& connectionName() const { return connectionName_; }
    const std::string& bundleIdentifier() const { return bundleIdentifier_; }

    // A client: a new controller of the registered class, nothing when the class is
    // not registered.
    std::shared_ptr<ClientSession> connect(std::shared_ptr<TextInput> client);

private:
    std::string connectionName_;
    std::string bundleIdentifier_;
    std::string controllerClassName_;
};

}  // namespace sivo::imk
