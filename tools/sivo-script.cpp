// Runs the input method in this process on a script of timed events and prints,
// one JSON object per line, every call the input method makes on the client, the
// outcome of every event, the panels written to PNG and, last, the document's
// final text. The clock is virtual: "wait" and "at" move it, so timers (the chip's
// flash, the grid's animations) fire exactly when the script says.
//
//   sivo-script SCRIPT        (or "-" for standard input)
//
// The script is one JSON object per line ("#" lines and blank lines are skipped):
//   {"focus": "com.apple.TextEdit", "text": "hello", "selection": [0, 5]}
//   {"key": 45, "chars": "n", "flags": ["shift"], "at": 1.25}   a key down ("repeat": true
//                                               for an auto-repeat)
//   {"keyUp": 53}                               a key up
//   {"type": "nihao"}                           letters a-z, one key each
//   {"flags": 56, "set": ["shift"]}             modifier change to these flags
//   {"wait": 0.5}
//   {"png": "out/step"}                         out/step-1.png, ... per visible panel
//   {"menu": true}   {"menuItem": 1}            the input menu, or one of its items
//   {"notify": "com.tolm.sivo.rimeConfigDidChange"}
//   {"mouse": [700, 400]}   {"caret": false}    mouse location; client reports no caret
//   {"sleep": 1.5}         real seconds: the loop runs while audio and gateway replies
//                          arrive on their own threads (the virtual clock stays)
//   {"signIn": "me@example.com"}   signs in on the test gateway SIVO_GATEWAY_BASE names,
//                          reading the mailed code from its /test/ route
//   {"trusted": false}     the process loses (or gets back) its accessibility trust
//   {"gateway": "test/asr/script", "body": {...}}   posts to one of the test
//                          gateway's own /test/ routes (scripted replies, faults)
// Flags: "capsLock", "shift", "control", "option", "command". "at" is seconds since
// the script started; an event without it comes 0.05 s after the previous one.
// Every key event runs through the session's event stream first, where a tap (the
// voice Escape guard) may swallow it ("swallowed": true) before the application
// and so the input method see it; key ups reach no input method.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud/SivoAccount.h"
#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/WireFormat.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/WindowServer.h"
#include "shell/app/SivoApp.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "shell/input/SivoInputController.h"

// The engine and fontconfig keep process-long allocations of their own; leak
// checking leaves those out and still checks ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librime.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n";
}
#endif

namespace {

using nlohmann::json;
using namespace sivo;

void emit(const json& line) { std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n"; }

std::optional<std::uint64_t> flagsOf(const json& names) {
    static const std::map<std::string, std::uint64_t> table = {{"capsLock", imk::flags::capsLock},
                                                               {"shift", imk::flags::shift},
                                                               {"control", imk::flags::control},
                                                               {"option", imk::flags::option},
                                                               {"command", imk::flags::command}};
    std::uint64_t flags = 0;
    if (names.is_null()) return flags;
    if (!names.is_array()) return std::nullopt;
    for (const auto& name : names) {
        if (!name.is_string()) return std::nullopt;
        auto found = table.find(name.get<std::string>());
        if (found == table.end()) return std::nullopt;
        flags |= found->second;
    }
    return flags;
}

std::uint16_t letterKeyCode(char letter) {
    static const std::uint16_t codes[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                            45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
    return codes[letter - 'a'];
}

class ScriptRunner {
public:
    ScriptRunner() : notifications_(std::make_shared<LocalNotificationCenter>(loop_)), scope_(loop_) {
        DistributedNotificationCenter::setShared(notifications_);
        // What passes every tap reaches the focused application, and through it the
        // input method.
        InputRouter::shared().setApplication([this](const InputEvent& e) { handled_ = deliver(e); });
    }
    ~ScriptRunner() { InputRouter::shared().setApplication(nullptr); }

    int run(std::istream& in) {
        // The engine data comes from the bundle the build laid out beside the tools.
        EngineHost::shared().setSharedSupportFolder(std::filesystem::path(SIVO_BINARY_DIR) / "Sivo.app" / "Contents" /
                                                    "SharedSupport");
        auto started = SivoApp::start(Bundle(std::filesystem::path(SIVO_BINARY_DIR) / "Sivo.app"), false);
        if (!started) {
            std::cerr << "sivo-script: " << started.error().message << "\n";
            return 1;
        }
        server_ = started.value();
        settleEngine();

        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#') continue;
            auto step = json::parse(line, nullptr, false);
            if (!step.is_object() || !perform(step)) {
                std::cerr << "sivo-script: line " << number << ": cannot read " << line << "\n";
                return 2;
            }
        }
        if (session_) session_->deactivate();
        emit({{"text", document_ ? document_->text() : std::string()}});
        return 0;
    }

private:
    void moveTo(const json& step) {
        double at = now_ + 0.05;
        if (auto a = step.find("at"); a != step.end() && a->is_number()) at = std::max(now_, a->get<double>());
        loop_.advance(at - now_);
        loop_.runUntilIdle();
        now_ = at;
        settleEngine();
    }

    // A deployment (first start, a reload) runs on the engine's thread in real time;
    // the script waits for it so that its keys meet a ready engine.
    static void settleEngine() {
        if (auto* engine = EngineHost::shared().engine()) engine->waitForDeployment();
    }

    void focus(const json& step) {
        if (session_) session_->deactivate();
        std::optional<std::string> bundleID;
        if (step["focus"].is_string()) bundleID = step["focus"].get<std::string>();
        imk::Range selection{0, 0};
        if (auto s = imk::wire::decodeRange(step.value("selection", json()))) selection = *s;
        document_ = std::make_shared<imk::DocumentClient>(bundleID, step.value("text", ""), selection);
        document_->onCall = [](const json& call) { emit(call); };
        session_ = server_->connect(document_);
        session_->activate();
    }

    // One event through the session's stream; the line tells whether a tap
    // swallowed it or, for what the input method sees, whether it handled it.
    bool send(const InputEvent& event, json line) {
        if (!session_) return false;
        handled_ = false;
        const bool reached = InputRouter::shared().dispatch(event);
        if (!reached)
            line["swallowed"] = true;
        else if (event.type() != event_type::keyUp)
            line["handled"] = handled_;
        else
            line["swallowed"] = false;
        emit(line);
        loop_.runUntilIdle();
        return true;
    }

    // The application hands key downs and modifier changes to its input method.
    bool deliver(const InputEvent& routed) {
        if (!session_ || (routed.type() != event_type::keyDown && routed.type() != event_type::flagsChanged))
            return false;
        imk::Event e;
        e.type = routed.type() == event_type::keyDown ? imk::Event::keyDown : imk::Event::flagsChanged;
        e.keyCode = routed.keyCode();
        e.characters = routed.unicodeString();
        e.charactersIgnoringModifiers = routed.unicodeString();
        e.modifierFlags = routed.flags();
        e.timestamp = 1000 + now_;
        return session_->handle(e);
    }

    static InputEvent event(std::uint32_t type, std::uint16_t code, std::string chars, std::uint64_t flags) {
        if (type == event_type::flagsChanged) return InputEvent::flagsChanged(code, flags);
        return InputEvent::keyboard(code, type == event_type::keyDown, flags, std::move(chars));
    }

    // Posts to the test gateway's own routes only.
    static bool postToGateway(const std::string& route, const json& body) {
        if (route.rfind("test/", 0) != 0 || route.find("..") != std::string::npos) {
            std::cerr << "sivo-script: only the gateway's test/ routes can be scripted\n";
            return false;
        }
        HttpRequest post;
        post.method = "POST";
        post.url = SivoAccount::url(route);
        post.headers.push_back({"Content-Type", "application/json"});
        post.body = body.dump();
        post.timeoutSeconds = 10;
        auto reply = HttpTransport::shared().perform(post);
        if (!reply || reply->status != 200) {
            std::cerr << "sivo-script: the gateway refused " << route << "\n";
            return false;
        }
        emit({{"gateway", route}, {"status", reply->status}});
        return true;
    }

    bool perform(const json& step) {
        if (step.contains("focus")) {
            moveTo(step);
            focus(step);
            return true;
        }
        if (step.contains("key")) {
            const auto flags = flagsOf(step.value("flags", json()));
            if (!step["key"].is_number_integer() || !flags) return false;
            const auto code = step["key"].get<int>();
            if (code < 0 || code > 0xFFFF) return false;
            moveTo(step);
            InputEvent down =
                event(event_type::keyDown, static_cast<std::uint16_t>(code), step.value("chars", ""), *flags);
            if (step.value("repeat", false)) down.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
            return send(down, {{"event", "key"}, {"key", code}});
        }
        if (step.contains("keyUp")) {
            const auto flags = flagsOf(step.value("flags", json()));
            if (!step["keyUp"].is_number_integer() || !flags) return false;
            const auto code = step["keyUp"].get<int>();
            if (code < 0 || code > 0xFFFF) return false;
            moveTo(step);
            return send(event(event_type::keyUp, static_cast<std::uint16_t>(code), "", *flags),
                        {{"event", "keyUp"}, {"key", code}});
        }
        if (step.contains("type")) {
            if (!step["type"].is_string()) return false;
            for (char c : step["type"].get<std::string>()) {
                if (c < 'a' || c > 'z') return false;
                moveTo(json::object());
                if (!send(event(event_type::keyDown, letterKeyCode(c), std::string(1, c), 0),
                          {{"event", "key"}, {"key", letterKeyCode(c)}, {"chars", std::string(1, c)}}))
                    return false;
            }
            return true;
        }
        if (step.contains("flags")) {
            const auto flags = flagsOf(step.value("set", json()));
            if (!step["flags"].is_number_integer() || !flags) return false;
            const auto code = step["flags"].get<int>();
            if (code < 0 || code > 0xFFFF) return false;
            moveTo(step);
            return send(event(event_type::flagsChanged, static_cast<std::uint16_t>(code), "", *flags),
                        {{"event", "flags"}, {"key", code}, {"set", step.value("set", json::array())}});
        }
        if (step.contains("wait")) {
            if (!step["wait"].is_number() || step["wait"].get<double>() < 0) return false;
            loop_.advance(step["wait"].get<double>());
            loop_.runUntilIdle();
            now_ += step["wait"].get<double>();
            settleEngine();
            return true;
        }
        if (step.contains("png")) {
            if (!step["png"].is_string()) return false;
            return writePanels(step["png"].get<std::string>());
        }
        if (step.contains("menu") || step.contains("menuItem")) {
            if (!session_) return false;
            auto menu = session_->menu();
            if (step.contains("menuItem")) {
                const auto index = step.value("menuItem", -1);
                if (index < 0 || index >= static_cast<int>(menu.items.size())) return false;
                if (auto& perform = menu.items[static_cast<std::size_t>(index)].perform) perform();
                loop_.runUntilIdle();
                emit({{"menuItem", index}, {"title", menu.items[static_cast<std::size_t>(index)].title}});
                return true;
            }
            json items = json::array();
            for (const auto& item : menu.items)
                items.push_back({{"title", item.title}, {"action", item.action}, {"separator", item.isSeparator}});
            emit({{"menu", items}});
            return true;
        }
        if (step.contains("notify")) {
            if (!step["notify"].is_string()) return false;
            notifications_->post(step["notify"].get<std::string>());
            loop_.runUntilIdle();
            return true;
        }
        if (step.contains("mouse")) {
            const auto& m = step["mouse"];
            if (!m.is_array() || m.size() != 2 || !m[0].is_number() || !m[1].is_number()) return false;
            WindowServer::shared().setMouseLocation({m[0].get<double>(), m[1].get<double>()});
            return true;
        }
        if (step.contains("sleep")) {
            if (!step["sleep"].is_number() || step["sleep"].get<double>() < 0) return false;
            loop_.runUntil([] { return false; }, step["sleep"].get<double>());
            return true;
        }
        if (step.contains("signIn")) {
            if (!step["signIn"].is_string()) return false;
            return signIn(step["signIn"].get<std::string>());
        }
        if (step.contains("trusted")) {
            if (!step["trusted"].is_boolean()) return false;
            AccessibilityTrust::shared().setTrusted(step["trusted"].get<bool>());
            return true;
        }
        if (step.contains("gateway")) {
            if (!step["gateway"].is_string()) return false;
            return postToGateway(step["gateway"].get<std::string>(), step.value("body", json::object()));
        }
        if (step.contains("caret")) {
            if (!step["caret"].is_boolean() || !document_) return false;
            document_->reportsCaret = step["caret"].get<bool>();
            return true;
        }
        return false;
    }

    // The e-mail code sign-in against the test gateway, which tells its codes.
    static bool signIn(const std::string& email) {
        if (auto sent = SivoAccount::requestCodeBlocking(email); !sent) {
            std::cerr << "sivo-script: " << sent.error().message << "\n";
            return false;
        }
        HttpRequest ask;
        std::string query;
        for (unsigned char ch : email) {
            if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') {
                query += static_cast<char>(ch);
            } else {
                char escaped[4];
                std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
                query += escaped;
            }
        }
        ask.url = SivoAccount::url("test/auth/code") + "?email=" + query;
        ask.timeoutSeconds = 10;
        auto reply = HttpTransport::shared().perform(ask);
        const auto code = reply && reply->status == 200 ? json::parse(reply->body, nullptr, false) : json();
        if (!code.is_object() || !code["code"].is_string()) {
            std::cerr << "sivo-script: the gateway gave no sign-in code for " << email << "\n";
            return false;
        }
        if (auto in = SivoAccount::loginBlocking(email, code["code"].get<std::string>()); !in) {
            std::cerr << "sivo-script: " << in.error().message << "\n";
            return false;
        }
        emit({{"signedIn", email}});
        return true;
    }

    bool writePanels(const std::string& prefix) {
        int n = 0;
        for (Panel* panel : WindowServer::shared().visiblePanels()) {
            ++n;
            const Rect frame = panel->frame();
            CairoCanvas canvas(Size{std::max(1.0, frame.width()), std::max(1.0, frame.height())}, 2,
                               WindowServer::shared().appearance());
            panel->render(canvas);
            const std::string file = prefix + "-" + std::to_string(n) + ".png";
            if (auto written = canvas.writePng(file); !written) {
                std::cerr << "sivo-script: " << written.error().message << "\n";
                return false;
            }
            json texts = json::array();
            for (const auto& p : imk::wire::visiblePanels())
                if (imk::wire::decodeRect(p["frame"]) == frame) texts = p["texts"];
            emit({{"png", file}, {"frame", imk::wire::encode(frame)}, {"texts", texts}});
        }
        return true;
    }

    ManualMainLoop loop_;
    std::shared_ptr<LocalNotificationCenter> notifications_;
    ScopedMainLoop scope_;
    imk::Server* server_ = nullptr;
    std::shared_ptr<imk::DocumentClient> document_;
    std::shared_ptr<imk::ClientSession> session_;
    bool handled_ = false;
    double now_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) == "--help") {
        std::cerr << "usage: sivo-script SCRIPT   (\"-\" reads standard input)\n";
        return argc == 2 ? 0 : 2;
    }
    ScriptRunner runner;
    if (std::string(argv[1]) == "-") return runner.run(std::cin);
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "sivo-script: cannot open " << argv[1] << "\n";
        return 2;
    }
    return runner.run(file);
}
