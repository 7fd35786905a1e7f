#include "platform/imk/InputMethodKit.h"

namespace sivo::imk {

// ---------------------------------------------------------------------------
// Controller base and class registry

InputController::InputController(Server* server, std::shared_ptr<TextInput> client)
    : server_(server), client_(std::move(client)) {}
InputController::~InputController() = default;
std::uint64_t InputController::recognizedEvents(TextInput*) { return Event::maskFor(Event::keyDown); }
void InputController::activateServer(TextInput*) {}
void InputController::deactivateServer(TextInput*) {}
void InputController::cancelComposition(TextInput*) {}
bool InputController::handleEvent(const Event*, TextInput*) { return false; }
Menu InputController::menu() { return {}; }

namespace {
std::map<std::string, ControllerClasses::Factory>& classes() {
    static std::map<std::string, ControllerClasses::Factory> table;
    return table;
}
}  // namespace

void ControllerClasses::registerClass(const std::string& name, Factory factory) {
    classes()[name] = std::move(factory);
}

std::shared_ptr<InputController> ControllerClasses::instantiate(const std::string& name, Server* server,
                                                                std::shared_ptr<TextInput> client) {
    auto found = classes().find(name);
    if (found == classes().end()) return nullptr;
    return found->second(server, std::move(client));
}

bool ControllerClasses::isRegistered(const std::string& name) { return classes().count(name) > 0; }

// ---------------------------------------------------------------------------
// Sessions

ClientSession::ClientSession(std::shared_ptr<InputController> controller, std::shared_ptr<TextInput> client)
    : controller_(std::move(controller)), client_(std::move(client)) {}

void ClientSession::activate() { controller_->activateServer(client_.get()); }
void ClientSession::deactivate() { controller_->deactivateServer(client_.get()); }
void ClientSession::cancelComposition() { controller_->cancelComposition(client_.get()); }

bool ClientSession::handle(const Event& event) {
    // The framework hands over only the events the controller asked for.
    if ((controller_->recognizedEvents(client_.get()) & Event::maskFor(event.type)) == 0) return false;
    return controller_->handleEvent(&event, client_.get());
}

Menu ClientSession::menu() { return controller_->menu(); }

// ---------------------------------------------------------------------------
// Server

Server::Server(std::string connectionName, std::string bundleIdentifier, std::string controllerClassName)
    : connectionName_(std::move(connectionName)),
      bundleIdentifier_(std::move(bundleIdentifier)),
      controllerClassName_(std::move(controllerClassName)) {}

Server::~Server() = default;

std::shared_ptr<ClientSession> Server::connect(std::shared_ptr<TextInput> client) {
    auto controller = ControllerClasses::instantiate(controllerClassName_, this, client);
    if (!controller) return nullptr;
    return std::make_shared<ClientSession>(std::move(controller), std::move(client));
}

}  // namespace sivo::imk
