#include "testing/ime/ImeHarness.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "shell/input/SivoInputController.h"

namespace sivo::testing {

namespace fs = std::filesystem;

ScratchHome::ScratchHome() {
    std::string pattern = (fs::temp_directory_path() / "sivo-ime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (const char* home = std::getenv("HOME")) previous_ = home;
    setenv("HOME", path_.c_str(), 1);
}

ScratchHome::~ScratchHome() {
    if (previous_)
        setenv("HOME", previous_->c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {
fs::path bundledSharedSupport() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "Sivo.app" / "Contents" / "SharedSupport";
}
}  // namespace

ImeHarness::ImeHarness(std::optional<std::string> bundleID, std::string text, imk::Range selection)
    : notifications(std::make_shared<LocalNotificationCenter>(loop)), scope_(loop) {
    start(std::move(bundleID), std::move(text), selection, nullptr);
}

ImeHarness::ImeHarness(const std::function<void(const fs::path& home)>& prepare)
    : notifications(std::make_shared<LocalNotificationCenter>(loop)), scope_(loop) {
    start("com.example.editor", "", {0, 0}, prepare);
}

void ImeHarness::start(std::optional<std::string> bundleID, std::string text, imk::Range selection,
                       const std::function<void(const fs::path& home)>& prepare) {
    if (prepare) prepare(home.path());
    DistributedNotificationCenter::setShared(notifications);
    EngineHost::shared().setSharedSupportFolder(bundledSharedSupport());
    SivoInputController::registerClass();
    server = std::make_unique<imk::Server>("com.tolm.inputmethod.Sivo_Connection", "com.tolm.inputmethod.Sivo",
                                           SivoInputController::kClassName);
    document = std::make_shared<imk::DocumentClient>(bundleID, text, selection);
    session = server->connect(document);
    // The first activation creates the engine; its first deployment must end before
    // sessions are made.
    EngineHost::shared().engine();
    waitForDeployment();
    session->activate();
}

ImeHarness::~ImeHarness() { DistributedNotificationCenter::setShared(nullptr); }

std::shared_ptr<imk::ClientSession> ImeHarness::connect(const std::shared_ptr<imk::DocumentClient>& client) {
    return server->connect(client);
}

void ImeHarness::waitForDeployment() {
    auto* engine = EngineHost::shared().engine();
    if (!engine) return;
    engine->waitForDeployment();
}

std::uint16_t ImeHarness::keyCodeOf(char letter) {
    static const std::uint16_t codes[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                            45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    return codes[letter - 'a'];
}

bool ImeHarness::key(std::uint16_t keyCode, const std::string& characters, std::uint64_t flags) {
    imk::Event event;
    event.type = imk::Event::keyDown;
    event.keyCode = keyCode;
    event.characters = characters;
    event.charactersIgnoringModifiers = characters;
    event.modifierFlags = flags;
    event.timestamp = clock += 0.15;
    return session->handle(event);
}

void ImeHarness::type(const std::string& letters) {
    for (char c : letters) key(keyCodeOf(c), std::string(1, c));
}

bool ImeHarness::flags(std::uint16_t keyCode, std::uint64_t flags) {
    imk::Event event;
    event.type = imk::Event::flagsChanged;
    event.keyCode = keyCode;
    event.modifierFlags = flags;
    event.timestamp = clock += 0.15;
    return session->handle(event);
}

}  // namespace sivo::testing
