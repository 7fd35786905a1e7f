// Runs the input method in this process on a script of timed events and prints,
// one JSON object per line, every call the input method makes on the client, the
// outcome of every event, the panels written to PNG and, last, the document's
// final text. The clock is virtual: "wait" and "at" move it, so timers (the chip's
// flash, the grid's animations, a recording's clock) fire exactly when the script
// says, and dates follow it.
//
//   sivo-script SCRIPT        (or "-" for standard input; --help for the steps)
//
// A line it cannot carry out ends the run with status 2 and a message that names
// the line, the field and what was expected.
//
// The script is one JSON object per line ("#" lines and blank lines are skipped):
//   {"focus": "com.apple.TextEdit", "text": "hello", "selection": [0, 5]}
//   {"key": 45, "chars": "n", "flags": ["shift"], "at": 1.25}   a key down ("repeat": true
//                                               for an auto-repeat)
//   {"keyUp": 53}                               a key up
//   {"type": "nihao"}                           letters a-z, one key each
//   {"flags": 56, "set": ["shift"]}             modifier change to these flags
//   {"wait": 0.5}
//   {"png": "out/step"}                         out/step-1.png, ... per visible panel, with
//                                               its frame, texts and buttons ("taps")
//   {"menu": true}   {"menuItem": 1}            the input menu, or one of its items
//   {"hotkey": [46, ["option"]]}                a global key combination pressed and
//                                               released (⌥M: the meeting hot key)
//   {"click": [720, 437]}                       a click at a point of the screen (y up),
//                                               on the panel there (the meeting picker),
//                                               else in the application there
//   {"scroll": [720, 437]}                      a scroll there
//   {"notify": "com.tolm.sivo.rimeConfigDidChange"}
//   {"mouse": [700, 400]}   {"caret": false}    mouse location; client reports no caret
//   {"sleep": 1.5}         real seconds: the loop runs while audio and gateway replies
//                          arrive on their own threads (the virtual clock stays)
//   {"signIn": "me@example.com"}   signs in on the test gateway SIVO_GATEWAY_BASE names,
//                          reading the mailed code from its /test/ route
//   {"trusted": false}     the process loses (or gets back) its accessibility trust
//   {"gateway": "test/asr/script", "body": {...}}   posts to one of the test
//                          gateway's own /test/ routes (scripted replies, faults)
//   {"app": {"bundle": "com.google.Chrome", ...}}   changes (or launches) a running
//                          application: "text", "selection" (its document; for the
//                          focused document's own application, that document),
//                          "editable", "role", "bounds": [x, y, w, h] (its selection's
//                          rectangle as accessibility tells it, top-left origin),
//                          "copy": "now"|"late"|"image"|"never" (what Command+C does),
//                          "insert": "honoured"|"ignored" (what the input method's
//                          insertions do), "reportsSelection": false (its client tells
//                          the input method no selection), "tree": "onDemand" (a
//                          browser that builds its accessibility tree once switched
//                          on), "hung": true (stops answering accessibility)
//   {"front": "com.google.Chrome"}   makes a running application frontmost
//   {"pasteboard": "text"}  puts text on the pasteboard; null empties it; true prints it
//   {"lexicon": true}       prints the user's lexicon and habits as the files hold them
// Flags: "capsLock", "shift", "control", "option", "command". "at" is seconds since
// the script started; an event without it comes 0.05 s after the previous one.
// Every key event runs through the session's event stream first, where a tap (the
// voice Escape guard) may swallow it ("swallowed": true) before the application
// and so the input method see it; key ups reach no input method. Each focused
// document belongs to a running application that is made frontmost; what the
// frontmost application then does with Command+C and Command+V (the user's or the
// input method's own) is printed as {"app": BUNDLE, "copy"|"paste": TEXT}.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cloud/SivoAccount.h"
#include "platform/base/Dates.h"
#include "platform/base/MainLoop.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/InputRouter.h"
#include "platform/desktop/LocalAccessibilityTrust.h"
#include "platform/graphics/CairoCanvas.h"
#include "platform/imk/DocumentClient.h"
#include "platform/imk/InputMethodKit.h"
#include "platform/imk/WireFormat.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/LocalPasteboard.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/net/HttpTransport.h"
#include "platform/ui/WindowServer.h"
#include "shell/app/DesktopServices.h"
#include "shell/app/SivoApp.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/LexiconSync.h"
#include "shell/enginehost/RimeSeeder.h"
#include "shell/input/SivoInputController.h"
#include "testing/desktop/ScriptedDesktop.h"
#include "tools/options/ToolOptions.h"

// The engine and fontconfig keep process-long allocations of their own, and so does
// OpenSSL's one-time set-up (the error state of the thread that ran it, a worker
// that hashed a meeting's stems); leak checking leaves those out and still checks ours.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:librime.so\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz.so\nleak:libglib-2.0.so\n"
           "leak:libcrypto.so\n";
}
#endif

namespace {

using nlohmann::json;
using namespace sivo;
using sivo::tools::ToolOptions;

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

// The fields each kind of step may carry besides its own, in the order the kinds
// are tried; a field no kind knows is a typing slip the script should hear about.
const std::vector<std::pair<std::string, std::vector<std::string>>>& stepFields() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"focus", {"text", "selection", "at"}},
        {"key", {"chars", "flags", "at", "repeat"}},
        {"keyUp", {"flags", "at"}},
        {"type", {}},
        {"flags", {"set", "at"}},
        {"wait", {}},
        {"png", {}},
        {"menu", {}},
        {"menuItem", {}},
        {"notify", {}},
        {"mouse", {}},
        {"sleep", {}},
        {"signIn", {}},
        {"trusted", {}},
        {"gateway", {"body"}},
        {"caret", {}},
        {"app", {}},
        {"front", {}},
        {"pasteboard", {}},
        {"hotkey", {"at"}},
        {"click", {"at"}},
        {"lexicon", {}},
        {"scroll", {"at"}},
    };
    return table;
}

// What is wrong with a step's fields, or nothing.
std::optional<std::string> unknownField(const json& step) {
    for (const auto& [kind, extra] : stepFields()) {
        if (!step.contains(kind)) continue;
        for (const auto& [field, value] : step.items()) {
            if (field == kind || std::find(extra.begin(), extra.end(), field) != extra.end()) continue;
            std::string allowed;
            for (const auto& name : extra) allowed += (allowed.empty() ? "" : ", ") + std::string("\"") + name + "\"";
            return "unknown field \"" + field + "\" in a \"" + kind + "\" step" +
                   (allowed.empty() ? std::string(" (it takes no other field)")
                                    : " (it may also have " + allowed + ")");
        }
        return std::nullopt;
    }
    std::string kinds;
    for (const auto& [kind, extra] : stepFields()) kinds += (kinds.empty() ? "" : ", ") + kind;
    return "no step field (one of " + kinds + ")";
}

const char* kFlagsExpected = "a list of \"capsLock\", \"shift\", \"control\", \"option\", \"command\"";

// The wall clock of the script: the time it started, moved on by the loop's
// virtual clock.
class LoopClock final : public Clock {
public:
    explicit LoopClock(const ManualMainLoop& loop)
        : loop_(loop), start_(std::chrono::system_clock::now()), loopStart_(loop.now()) {}
    SystemTime now() const override {
        return start_ + std::chrono::duration_cast<SystemTime::duration>(
                            std::chrono::duration<double>(loop_.now() - loopStart_));
    }

private:
    const ManualMainLoop& loop_;
    SystemTime start_;
    double loopStart_;
};

// The input method's key events count seconds from this much before the script's start.
constexpr double kClockBase = 1000;

class ScriptRunner {
public:
    explicit ScriptRunner(Bundle bundle)
        : bundle_(std::move(bundle)), notifications_(std::make_shared<LocalNotificationCenter>(loop_)), scope_(loop_) {
        DistributedNotificationCenter::setShared(notifications_);
        Pasteboard::setShared(pasteboard_);
        AccessibilityTrust::setShared(trust_);
        // Dates (a recording's start and length, the chip's clock) run on the script's time.
        Clock::setCurrent(std::make_shared<LoopClock>(loop_));
        // What passes every tap reaches the frontmost application, and first its
        // input method.
        desktop_.inputMethod = [this](const InputEvent& e) { return handled_ = deliver(e); };
        desktop_.onAction = [](const std::string& bundle, const std::string& action, const std::string& text) {
            emit({{"app", bundle}, {action, text}});
        };
    }
    ~ScriptRunner() { Clock::setCurrent(nullptr); }

    int run(std::istream& in) {
        // The engine data comes from the bundle shipped beside the tool.
        EngineHost::shared().setSharedSupportFolder(bundle_.url() / "Contents" / "SharedSupport");
        auto started = SivoApp::start(bundle_, false);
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
            json step;
            try {
                step = json::parse(line);
            } catch (const json::parse_error& e) {
                // The library's message without its "[json.exception...]" tag.
                std::string why = e.what();
                if (auto tag = why.find("] "); tag != std::string::npos) why.erase(0, tag + 2);
                return failLine(number, "not JSON: " + why, line);
            }
            why_.clear();
            if (!step.is_object())
                why_ = "a step is a JSON object ({\"field\": value})";
            else if (auto unknown = unknownField(step))
                why_ = *unknown;
            if (!why_.empty() || !perform(step)) return failLine(number, why_, line);
        }
        if (session_) session_->deactivate();
        emit({{"text", document_ ? document_->text() : std::string()}});
        return 0;
    }

private:
    static int failLine(int number, const std::string& why, const std::string& line) {
        std::cerr << "sivo-script: line " << number << ": " << (why.empty() ? "cannot carry out the step" : why)
                  << "\n  " << line << "\n";
        return 2;
    }

    // Records why the step fails; false, for `return fail(...)`.
    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    // "at" and the other optional fields, checked before the step does anything.
    bool checkTiming(const json& step) {
        if (auto a = step.find("at"); a != step.end() && !(a->is_number() && a->get<double>() >= 0))
            return fail("\"at\" must be a number of seconds from the start (0 or more)");
        return true;
    }
    std::optional<std::uint64_t> flagsField(const json& step, const char* field) {
        auto flags = flagsOf(step.value(field, json()));
        if (!flags) fail(std::string("\"") + field + "\" must be " + kFlagsExpected);
        return flags;
    }
    std::optional<std::uint16_t> keyCodeField(const json& step, const char* field) {
        const auto& value = step[field];
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 0xFFFF) {
            fail(std::string("\"") + field + "\" must be a key code, a whole number from 0 to 65535");
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(value.get<std::int64_t>());
    }
    bool isStringOrAbsent(const json& step, const char* field) {
        if (!step.contains(field) || step[field].is_string()) return true;
        return fail(std::string("\"") + field + "\" must be a string");
    }
    bool isBooleanOrAbsent(const json& step, const char* field) {
        if (!step.contains(field) || step[field].is_boolean()) return true;
        return fail(std::string("\"") + field + "\" must be true or false");
    }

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
        desktop_.activate(desktop_.launch(bundleID.value_or("com.example.untitled"), document_));
        session_ = server_->connect(document_);
        session_->activate();
    }

    // Changes (or launches) a running application.
    bool app(const json& spec) {
        if (!spec.is_object() || !spec["bundle"].is_string())
            return fail("\"app\" must be an object with a \"bundle\" identifier");
        static const std::vector<std::string> fields = {"bundle", "name",   "text", "selection", "editable",
                                                        "role",   "bounds", "copy", "insert",    "reportsSelection",
                                                        "tree",   "hung"};
        for (const auto& [field, value] : spec.items())
            if (std::find(fields.begin(), fields.end(), field) == fields.end())
                return fail("unknown field \"" + field + "\" in an \"app\"");
        if (spec.contains("name") && !spec["name"].is_string()) return fail("\"name\" must be a string");
        const std::string bundle = spec["bundle"].get<std::string>();
        testing::ScriptedApp* app = desktop_.app(bundle);
        if (!app) app = &desktop_.launch(bundle, nullptr, spec.value("name", ""));
        auto& document = *app->document();
        if (spec.contains("text") || spec.contains("selection")) {
            if (spec.contains("text") && !spec["text"].is_string()) return fail("\"text\" must be a string");
            const auto range = imk::wire::decodeRange(spec.value("selection", json::array({0, 0})));
            if (!range) return fail("\"selection\" must be [location, length]");
            document.setText(spec.value("text", document.text()), *range);
        }
        if (spec.contains("editable")) {
            if (!spec["editable"].is_boolean()) return fail("\"editable\" must be true or false");
            app->editable = spec["editable"].get<bool>();
        }
        if (spec.contains("role")) {
            if (!spec["role"].is_string()) return fail("\"role\" must be a string such as \"AXTextField\"");
            app->role = spec["role"].get<std::string>();
        }
        if (spec.contains("bounds")) {
            const auto& b = spec["bounds"];
            const bool numbers = b.is_array() && b.size() == 4 &&
                                 std::all_of(b.begin(), b.end(), [](const json& n) { return n.is_number(); });
            if (!numbers) return fail("\"bounds\" must be [x, y, width, height]");
            app->bounds = Rect(b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>());
        }
        if (spec.contains("copy")) {
            static const std::map<std::string, testing::ScriptedApp::Copy> copies = {
                {"now", testing::ScriptedApp::Copy::now},
                {"late", testing::ScriptedApp::Copy::late},
                {"image", testing::ScriptedApp::Copy::imageOnly},
                {"never", testing::ScriptedApp::Copy::never}};
            auto found = spec["copy"].is_string() ? copies.find(spec["copy"].get<std::string>()) : copies.end();
            if (found == copies.end()) return fail("\"copy\" must be \"now\", \"late\", \"image\" or \"never\"");
            app->copy = found->second;
        }
        if (spec.contains("insert")) {
            const std::string insert = spec["insert"].is_string() ? spec["insert"].get<std::string>() : "";
            if (insert != "honoured" && insert != "ignored")
                return fail("\"insert\" must be \"honoured\" or \"ignored\"");
            document.ignoresInsertions = insert == "ignored";
        }
        if (spec.contains("reportsSelection")) {
            if (!spec["reportsSelection"].is_boolean()) return fail("\"reportsSelection\" must be true or false");
            document.reportsSelection = spec["reportsSelection"].get<bool>();
        }
        if (spec.contains("tree")) {
            if (spec["tree"] != "onDemand") return fail("\"tree\" can only be \"onDemand\"");
            app->buildTreeOnDemand();
        }
        if (spec.contains("hung")) {
            if (!spec["hung"].is_boolean()) return fail("\"hung\" must be true or false");
            app->accessibility().hung = spec["hung"].get<bool>();
        }
        return true;
    }

    bool pasteboard(const json& value) {
        LocalPasteboard& board = *pasteboard_;
        if (value.is_string()) {
            board.clearContents();
            board.setString(value.get<std::string>());
        } else if (value.is_null()) {
            board.clearContents();
        } else if (value == true) {
            json items = json::array();
            for (const auto& item : board.pasteboardItems()) items.push_back(item.types());
            emit({{"pasteboard", {{"string", board.string() ? json(*board.string()) : json()}, {"items", items}}}});
        } else {
            return fail("\"pasteboard\" must be a text to put there, null to empty it or true to print it");
        }
        return true;
    }

    // One event through the session's stream; the line tells whether a tap
    // swallowed it or, for what the input method sees, whether it handled it.
    bool send(const InputEvent& event, json line) {
        if (!session_) return false;
        handled_ = false;
        // The stream's time stamps and the input method's are one clock.
        InputEvent stamped = event;
        stamped.setTimestamp(static_cast<std::uint64_t>(std::llround((kClockBase + now_) * 1e9)));
        const bool reached = InputRouter::shared().dispatch(stamped);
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
        // Only the application typed into through the input method gives it keys.
        const testing::ScriptedApp* front = desktop_.front();
        if (!front || front->document() != document_) return false;
        imk::Event e;
        e.type = routed.type() == event_type::keyDown ? imk::Event::keyDown : imk::Event::flagsChanged;
        e.keyCode = routed.keyCode();
        e.characters = routed.unicodeString();
        e.charactersIgnoringModifiers = routed.unicodeString();
        e.modifierFlags = routed.flags();
        e.timestamp = kClockBase + now_;
        return session_->handle(e);
    }

    static InputEvent event(std::uint32_t type, std::uint16_t code, std::string chars, std::uint64_t flags) {
        if (type == event_type::flagsChanged) return InputEvent::flagsChanged(code, flags);
        return InputEvent::keyboard(code, type == event_type::keyDown, flags, std::move(chars));
    }

    // Posts to the test gateway's own routes only.
    bool postToGateway(const std::string& route, const json& body) {
        if (route.rfind("test/", 0) != 0 || route.find("..") != std::string::npos)
            return fail("only the gateway's test/ routes can be scripted, not \"" + route + "\"");
        HttpRequest post;
        post.method = "POST";
        post.url = SivoAccount::url(route);
        post.headers.push_back({"Content-Type", "application/json"});
        post.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
        post.timeoutSeconds = 10;
        auto reply = HttpTransport::shared().perform(post);
        if (!reply) return fail("the gateway cannot be reached for " + route + ": " + reply.error().message);
        if (reply->status != 200)
            return fail("the gateway answered " + route + " with status " + std::to_string(reply->status));
        emit({{"gateway", route}, {"status", reply->status}});
        return true;
    }

    bool perform(const json& step) {
        if (step.contains("focus")) {
            if (!step["focus"].is_string() && !step["focus"].is_null())
                return fail("\"focus\" must be a bundle identifier (a string) or null");
            if (!isStringOrAbsent(step, "text") || !checkTiming(step)) return false;
            if (step.contains("selection") && !imk::wire::decodeRange(step["selection"]))
                return fail("\"selection\" must be [location, length] in UTF-16 units");
            moveTo(step);
            focus(step);
            return true;
        }
        if (step.contains("key")) {
            const auto code = keyCodeField(step, "key");
            const auto flags = code ? flagsField(step, "flags") : std::nullopt;
            if (!flags || !isStringOrAbsent(step, "chars") || !isBooleanOrAbsent(step, "repeat") || !checkTiming(step))
                return false;
            if (!session_) return fail("a key needs a focused document first (a \"focus\" step)");
            moveTo(step);
            InputEvent down = event(event_type::keyDown, *code, step.value("chars", ""), *flags);
            if (step.value("repeat", false)) down.setIntegerValueField(event_field::keyboardEventAutorepeat, 1);
            return send(down, {{"event", "key"}, {"key", *code}});
        }
        if (step.contains("keyUp")) {
            const auto code = keyCodeField(step, "keyUp");
            const auto flags = code ? flagsField(step, "flags") : std::nullopt;
            if (!flags || !checkTiming(step)) return false;
            if (!session_) return fail("a key needs a focused document first (a \"focus\" step)");
            moveTo(step);
            return send(event(event_type::keyUp, *code, "", *flags), {{"event", "keyUp"}, {"key", *code}});
        }
        if (step.contains("type")) {
            if (!step["type"].is_string()) return fail("\"type\" must be a string of letters a-z");
            const std::string letters = step["type"].get<std::string>();
            for (char c : letters)
                if (c < 'a' || c > 'z') return fail("\"type\" must be a string of letters a-z");
            if (!session_) return fail("typing needs a focused document first (a \"focus\" step)");
            for (char c : letters) {
                moveTo(json::object());
                if (!send(event(event_type::keyDown, letterKeyCode(c), std::string(1, c), 0),
                          {{"event", "key"}, {"key", letterKeyCode(c)}, {"chars", std::string(1, c)}}))
                    return false;
            }
            return true;
        }
        if (step.contains("flags")) {
            const auto code = keyCodeField(step, "flags");
            const auto flags = code ? flagsField(step, "set") : std::nullopt;
            if (!flags || !checkTiming(step)) return false;
            if (!session_) return fail("a modifier change needs a focused document first (a \"focus\" step)");
            moveTo(step);
            return send(event(event_type::flagsChanged, *code, "", *flags),
                        {{"event", "flags"}, {"key", *code}, {"set", step.value("set", json::array())}});
        }
        if (step.contains("wait")) {
            if (!step["wait"].is_number() || step["wait"].get<double>() < 0)
                return fail("\"wait\" must be a number of seconds (0 or more)");
            loop_.advance(step["wait"].get<double>());
            loop_.runUntilIdle();
            now_ += step["wait"].get<double>();
            settleEngine();
            return true;
        }
        if (step.contains("png")) {
            if (!step["png"].is_string() || step["png"].get<std::string>().empty())
                return fail("\"png\" must be a file name prefix (a string)");
            return writePanels(step["png"].get<std::string>());
        }
        if (step.contains("menu") || step.contains("menuItem")) {
            if (!session_) return fail("the input menu needs a focused document first (a \"focus\" step)");
            auto menu = session_->menu();
            if (step.contains("menuItem")) {
                const auto& item = step["menuItem"];
                if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
                    item.get<std::int64_t>() >= static_cast<std::int64_t>(menu.items.size()))
                    return fail("\"menuItem\" must be an item's index, 0 to " +
                                std::to_string(static_cast<int>(menu.items.size()) - 1));
                const auto index = static_cast<std::size_t>(item.get<std::int64_t>());
                if (auto& perform = menu.items[index].perform) perform();
                loop_.runUntilIdle();
                emit({{"menuItem", index}, {"title", menu.items[index].title}});
                return true;
            }
            json items = json::array();
            for (const auto& item : menu.items)
                items.push_back({{"title", item.title}, {"action", item.action}, {"separator", item.isSeparator}});
            emit({{"menu", items}});
            return true;
        }
        if (step.contains("hotkey")) {
            const auto& h = step["hotkey"];
            std::optional<std::uint64_t> flags;
            if (h.is_array() && (h.size() == 1 || h.size() == 2) && h[0].is_number_integer() &&
                h[0].get<std::int64_t>() >= 0 && h[0].get<std::int64_t>() <= 0xFFFF)
                flags = flagsOf(h.size() == 2 ? h[1] : json());
            if (!flags)
                return fail("\"hotkey\" must be [KEY_CODE] or [KEY_CODE, FLAGS] with FLAGS " +
                            std::string(kFlagsExpected));
            if (!checkTiming(step)) return false;
            const auto code = static_cast<std::uint16_t>(h[0].get<std::int64_t>());
            moveTo(step);
            // Pressed anywhere on the desktop, focused document or not.
            const bool reached = InputRouter::shared().dispatch(event(event_type::keyDown, code, "", *flags));
            InputRouter::shared().dispatch(event(event_type::keyUp, code, "", *flags));
            loop_.runUntilIdle();
            emit({{"event", "hotkey"}, {"key", code}, {"swallowed", !reached}});
            return true;
        }
        if (step.contains("click")) {
            const auto& c = step["click"];
            if (!c.is_array() || c.size() != 2 || !c[0].is_number() || !c[1].is_number())
                return fail("\"click\" must be [x, y] in screen points (y up)");
            if (!checkTiming(step)) return false;
            moveTo(step);
            const Panel* panel = desktop_.click({c[0].get<double>(), c[1].get<double>()});
            loop_.runUntilIdle();
            emit({{"click", c}, {"panel", panel != nullptr}});
            return true;
        }
        if (step.contains("scroll")) {
            const auto& c = step["scroll"];
            if (!c.is_array() || c.size() != 2 || !c[0].is_number() || !c[1].is_number())
                return fail("\"scroll\" must be [x, y] in screen points (y up)");
            if (!checkTiming(step)) return false;
            moveTo(step);
            const Panel* panel = desktop_.scroll({c[0].get<double>(), c[1].get<double>()});
            loop_.runUntilIdle();
            emit({{"scroll", c}, {"panel", panel != nullptr}});
            return true;
        }
        if (step.contains("notify")) {
            if (!step["notify"].is_string()) return fail("\"notify\" must be a notification name (a string)");
            notifications_->post(step["notify"].get<std::string>());
            loop_.runUntilIdle();
            return true;
        }
        if (step.contains("mouse")) {
            const auto& m = step["mouse"];
            if (!m.is_array() || m.size() != 2 || !m[0].is_number() || !m[1].is_number())
                return fail("\"mouse\" must be [x, y] in screen points");
            WindowServer::shared().setMouseLocation({m[0].get<double>(), m[1].get<double>()});
            return true;
        }
        if (step.contains("sleep")) {
            if (!step["sleep"].is_number() || step["sleep"].get<double>() < 0)
                return fail("\"sleep\" must be a number of seconds (0 or more)");
            loop_.runUntil([] { return false; }, step["sleep"].get<double>());
            return true;
        }
        if (step.contains("signIn")) {
            if (!step["signIn"].is_string()) return fail("\"signIn\" must be an e-mail address (a string)");
            return signIn(step["signIn"].get<std::string>());
        }
        if (step.contains("trusted")) {
            if (!step["trusted"].is_boolean()) return fail("\"trusted\" must be true or false");
            trust_->setTrusted(step["trusted"].get<bool>());
            return true;
        }
        if (step.contains("gateway")) {
            if (!step["gateway"].is_string()) return fail("\"gateway\" must be a route under test/ (a string)");
            if (step.contains("body") && !step["body"].is_object()) return fail("\"body\" must be a JSON object");
            return postToGateway(step["gateway"].get<std::string>(), step.value("body", json::object()));
        }
        if (step.contains("app")) return app(step["app"]);
        if (step.contains("front")) {
            testing::ScriptedApp* front =
                step["front"].is_string() ? desktop_.app(step["front"].get<std::string>()) : nullptr;
            if (!front) return fail("\"front\" must name a running application (a \"focus\" or \"app\" step)");
            desktop_.activate(*front);
            return true;
        }
        if (step.contains("pasteboard")) return pasteboard(step["pasteboard"]);
        if (step.contains("lexicon")) {
            if (step["lexicon"] != true) return fail("\"lexicon\" must be true");
            json entries = json::array();
            for (const auto& entry : LexiconSync::loadLexicon())
                entries.push_back({{"term", entry.term}, {"reading", entry.reading}, {"note", entry.note}});
            emit({{"lexicon", entries}, {"habits", LexiconSync::loadHabits()}});
            return true;
        }
        if (step.contains("caret")) {
            if (!step["caret"].is_boolean()) return fail("\"caret\" must be true or false");
            if (!document_) return fail("\"caret\" needs a focused document first (a \"focus\" step)");
            document_->reportsCaret = step["caret"].get<bool>();
            return true;
        }
        return fail("no step field");
    }

    // The e-mail code sign-in against the test gateway, which tells its codes.
    bool signIn(const std::string& email) {
        if (auto sent = SivoAccount::requestCodeBlocking(email); !sent)
            return fail("sign-in code for " + email + ": " + sent.error().message);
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
        if (!code.is_object() || !code["code"].is_string())
            return fail("the gateway gave no sign-in code for " + email);
        if (auto in = SivoAccount::loginBlocking(email, code["code"].get<std::string>()); !in)
            return fail("sign-in of " + email + ": " + in.error().message);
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
            if (auto written = canvas.writePng(file); !written) return fail(written.error().message);
            json texts = json::array(), taps = json::array();
            for (const auto& p : imk::wire::visiblePanels()) {
                if (imk::wire::decodeRect(p["frame"]) != frame) continue;
                texts = p["texts"];
                taps = p["taps"];
            }
            emit({{"png", file}, {"frame", imk::wire::encode(frame)}, {"texts", texts}, {"taps", taps}});
        }
        return true;
    }

    Bundle bundle_;
    ManualMainLoop loop_;
    std::shared_ptr<LocalNotificationCenter> notifications_;
    std::shared_ptr<LocalPasteboard> pasteboard_ = std::make_shared<LocalPasteboard>();
    std::shared_ptr<LocalAccessibilityTrust> trust_ = std::make_shared<LocalAccessibilityTrust>();
    ScopedMainLoop scope_;
    testing::ScriptedDesktop desktop_;
    imk::Server* server_ = nullptr;
    std::shared_ptr<imk::DocumentClient> document_;
    std::shared_ptr<imk::ClientSession> session_;
    bool handled_ = false;
    double now_ = 0;
    std::string why_;
};

}  // namespace

static int run(int argc, char** argv) {
    ToolOptions options(
        "sivo-script", "SCRIPT",
        "Runs the input method in this process on a virtual clock from SCRIPT (\"-\" reads standard input) and "
        "prints one JSON line per client call, per event, per PNG written and, last, the final text.",
        "A script holds one JSON object per line (\"#\" lines and blank lines are skipped):\n"
        "  {\"focus\": BUNDLE_ID, \"text\": \"...\", \"selection\": [loc, len]}   focus a document\n"
        "  {\"key\": CODE, \"chars\": \"n\", \"flags\": [\"shift\"], \"at\": SECONDS, \"repeat\": true}\n"
        "  {\"keyUp\": CODE}   {\"type\": \"nihao\"}   {\"flags\": CODE, \"set\": [\"shift\"]}\n"
        "  {\"wait\": SECONDS}   {\"sleep\": SECONDS}   {\"png\": \"out/step\"}\n"
        "  {\"menu\": true}   {\"menuItem\": INDEX}   {\"notify\": NAME}   {\"mouse\": [x, y]}   {\"caret\": false}\n"
        "  {\"signIn\": EMAIL}   {\"trusted\": false}   {\"gateway\": \"test/...\", \"body\": {...}}\n"
        "  {\"hotkey\": [CODE, [\"option\"]]}   a global combination (⌥M: the meeting hot key)\n"
        "  {\"click\": [x, y]}   a click on the panel at a point of the screen (y up), else in an application\n"
        "  {\"scroll\": [x, y]}   a scroll at a point of the screen\n"
        "  {\"lexicon\": true}   prints the user's lexicon and habits\n"
        "Flags: capsLock, shift, control, option, command. The engine data comes from the Sivo bundle shipped "
        "beside this tool; the user's data folder is $HOME/Library/Sivo.");
    if (auto status = options.parse(argc, argv)) return *status;
    installDesktop(DesktopKind::scripted);
    if (options.arguments().size() != 1) return options.refuse("give one SCRIPT (\"-\" for standard input)");
    const std::string script = options.arguments().front();
    const auto bundle = Bundle::shipped("Sivo.app");
    if (!bundle) {
        std::cerr << "sivo-script: no Sivo.app beside this tool\n";
        return 1;
    }
    std::ifstream file;
    if (script != "-") {
        file.open(script);
        if (!file) {
            std::cerr << "sivo-script: cannot open " << script << ": " << std::strerror(errno) << "\n";
            return 2;
        }
    }
    ScriptRunner runner(*bundle);
    return runner.run(script == "-" ? std::cin : file);
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-script", [&] { return run(argc, argv); });
}
