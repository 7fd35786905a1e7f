// Every tool's command line as a user meets it, and what the tools leave on
// standard error in a normal run.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/doubles/ProgramRun.h"
#include "testing/doubles/TempFolder.h"

extern char** environ;

namespace sivo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;

fs::path toolsFolder() {
    const char* binary = std::getenv("SIVO_TEST_BINARY_DIR");
    return fs::path(binary ? binary : SIVO_BINARY_DIR) / "tools";
}

std::vector<std::string> allTools() {
    std::vector<std::string> names;
    std::stringstream list(SIVO_TOOLS);
    for (std::string name; std::getline(list, name, ';');)
        if (!name.empty()) names.push_back(name);
    return names;
}

ProgramRun runTool(const std::string& tool, std::vector<std::string> arguments,
                   const std::map<std::string, std::optional<std::string>>& environment = {},
                   const std::string& input = {}) {
    arguments.insert(arguments.begin(), (toolsFolder() / tool).string());
    return ProgramRun::run(arguments, environment, input, std::chrono::seconds(60));
}

class EveryTool : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryTool, HelpGoesToStandardOutputAndUnknownOptionsAreRefusedByName) {
    const std::string tool = GetParam();
    const auto help = runTool(tool, {"--help"});
    EXPECT_EQ(help.status, 0) << tool << ": " << help.err;
    EXPECT_EQ(help.err, "") << tool;
    EXPECT_EQ(help.out.rfind("Usage:\n  " + tool + " [OPTION", 0), 0u) << tool << ":\n" << help.out;
    EXPECT_NE(help.out.find("--help"), std::string::npos) << tool;

    const auto bogus = runTool(tool, {"--bogus"});
    EXPECT_EQ(bogus.status, 2) << tool;
    EXPECT_EQ(bogus.out, "") << tool;
    EXPECT_EQ(bogus.err.rfind(tool + ": ", 0), 0u) << tool << ": " << bogus.err;
    EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << tool << ": " << bogus.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, EveryTool, ::testing::ValuesIn(allTools()), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(ToolCommandLines, BadValuesAreRefusedWithTheOptionAndTheValue) {
    struct Case {
        std::string tool;
        std::vector<std::string> arguments;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"sivo-test-gateway", {"--port", "abc"}, {"--port", "abc"}},
        {"sivo-test-gateway", {"--port", "99999"}, {"--port", "99999", "0 to 65535"}},
        {"sivo-test-gateway", {"--port", "-1"}, {"--port", "-1"}},
        {"sivo-test-gateway", {"--initial-balance", "1e3"}, {"--initial-balance", "1e3"}},
        {"sivo-test-gateway", {"--port"}, {"--port"}},
        {"sivo-test-gateway", {"extra"}, {"no arguments"}},
        {"sivo-meeting-audio", {"record", "--seconds", "0", "x"}, {"--seconds", "0"}},
        {"sivo-meeting-audio", {"record", "--seconds", "nan", "x"}, {"--seconds", "nan"}},
        {"sivo-meeting-audio", {"prepare", "--system-audio", "x"}, {"--system-audio"}},
        {"sivo-meeting-audio", {"mix"}, {"mix"}},
        {"sivo-render", {"--out"}, {"--out"}},
        {"sivo-render", {"no-such-scene"}, {"no-such-scene"}},
        {"sivo-script", {}, {"SCRIPT"}},
        {"sivo-script", {"a", "b"}, {"SCRIPT"}},
        // Not on a terminal: refused before anything starts, instead of raw escape codes.
        {"sivo-term", {}, {"standard input", "not a terminal"}},
        {"sivo-term", {"--local"}, {"standard input", "not a terminal"}},
    };
    for (const auto& c : cases) {
        const auto run = runTool(c.tool, c.arguments);
        std::string shown = c.tool;
        for (const auto& a : c.arguments) shown += " " + a;
        EXPECT_EQ(run.status, 2) << shown << ": " << run.err;
        EXPECT_EQ(run.out, "") << shown << " printed no port or anything else";
        for (const auto& part : c.named) EXPECT_NE(run.err.find(part), std::string::npos) << shown << ": " << run.err;
    }
}

// scripts/run answers --help itself, before installing or building anything.
TEST(ToolCommandLines, TheRunScriptHasItsOwnHelp) {
    for (const char* option : {"--help", "-h"}) {
        const auto run =
            ProgramRun::run({"/bin/bash", (fs::path(SIVO_SOURCE_DIR) / "scripts" / "run").string(), option}, {}, {},
                            std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << option << ": " << run.err;
        EXPECT_EQ(run.out.rfind("Usage: scripts/run", 0), 0u) << option << ": " << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << option;
        EXPECT_EQ(run.err, "") << option;
    }
}

// A free loopback port: bound once to learn it, then let go.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool answersOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST(ToolCommandLines, TheGatewayListensOnThePortItPrints) {
    const int port = freePort();
    std::string binary = (toolsFolder() / "sivo-test-gateway").string(), option = "--port",
                value = std::to_string(port);
    char* argv[] = {binary.data(), option.data(), value.data(), nullptr};
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, binary.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string first;
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(pipeFds[0]);
    EXPECT_EQ(first, value);
    EXPECT_TRUE(answersOn(port));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Lines in glog's own format ("W20260101 12:00:00.000000 123 file.cc:68] ...").
bool hasEngineLines(const std::string& text) {
    static const std::regex glogLine(R"((^|\n)[IWEF]\d{8} \d\d:\d\d:\d\d)");
    return std::regex_search(text, glogLine);
}

TEST(ToolQuietness, RenderingACandidateSceneLeavesStandardErrorEmpty) {
    testing::TempFolder out;
    const auto run = runTool("sivo-render", {"--out", out.path().string(), "candidate-strip-light"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(out.path() / "candidate-strip-light.png"));
}

TEST(ToolQuietness, AScriptRunKeepsTheEngineLinesInItsLogFolder) {
    testing::TempFolder home;
    const auto run =
        runTool("sivo-script", {"-"}, {{"HOME", home.path().string()}},
                "{\"focus\": \"com.apple.TextEdit\"}\n{\"type\": \"nihao\"}\n{\"key\": 49, \"chars\": \" \"}\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("{\"text\":\"你好\"}"), std::string::npos) << run.out;
    EXPECT_FALSE(hasEngineLines(run.err)) << run.err;
    // The engine warned about the files a fresh data folder lacks, into its own log.
    const fs::path logs = home.path() / "Library" / "Sivo" / "Rime" / "log";
    bool warned = false;
    for (const auto& entry : fs::directory_iterator(logs))
        warned = warned || entry.path().filename().string().find("WARNING") != std::string::npos;
    EXPECT_TRUE(warned) << "the engine's warnings belong in " << logs;
}

TEST(ToolQuietness, ABadScriptLineSaysWhyAndWhere) {
    testing::TempFolder home;
    struct Case {
        std::string script;
        std::string said;
    };
    const Case cases[] = {
        {"{\"focus\": \"x\", \"txt\": 1}", "line 1: unknown field \"txt\" in a \"focus\" step"},
        {"# comment\n\n{\"focus\": ", "line 3: not JSON"},
        {"[1, 2]", "line 1: a step is a JSON object"},
        {"{\"focus\": \"x\"}\n{\"key\": \"a\"}", "line 2: \"key\" must be a key code"},
        {"{\"focus\": \"x\"}\n{\"key\": 0, \"flags\": [\"alt\"]}", "line 2: \"flags\" must be a list of"},
        {"{\"focus\": \"x\"}\n{\"wait\": -1}", "line 2: \"wait\" must be a number of seconds"},
        {"{\"focus\": \"x\"}\n{\"type\": \"ni\"}\n{\"png\": \"" + (home.path() / "missing" / "shot").string() + "\"}",
         "line 3: 无法写入图片 " + (home.path() / "missing" / "shot-1.png").string() + "："},
    };
    for (const auto& c : cases) {
        const auto run = runTool("sivo-script", {"-"}, {{"HOME", home.path().string()}}, c.script + "\n");
        EXPECT_EQ(run.status, 2) << c.script;
        EXPECT_NE(run.err.find("sivo-script: " + c.said), std::string::npos) << c.script << "\n" << run.err;
    }
    const auto missing = runTool("sivo-script", {(home.path() / "none.sivo").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.sivo: No such file or directory"), std::string::npos) << missing.err;
}

// Folder names are bytes: a meeting folder whose name is not UTF-8 is listed,
// resumed and deleted like any other, printed with U+FFFD in its place, and
// `delete` says what it did.
TEST(MeetingTools, AFolderNameThatIsNotUTF8IsPrintedNotFatal) {
    testing::TempFolder home;
    const auto made = runTool("sivo-sample-meetings", {"--count", "1", home.path().string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path root = home.path() / "Library" / "Sivo" / "Meetings";
    const std::string name = "b\xff\xfe";
    fs::rename(made.out.substr(0, made.out.find('\n')), root / name);
    const std::string printed = "\"folder\":\"b\xEF\xBF\xBD\xEF\xBF\xBD\"";
    // fontconfig's caches, which a resume loads, are process-long state that
    // LeakSanitizer cannot trace (the test programs suppress it the same way).
    const std::map<std::string, std::optional<std::string>> environment{
        {"HOME", home.path().string()}, {"SIVO_GATEWAY_BASE", "http://127.0.0.1:9/"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (const char* command : {"list", "resume"}) {
        const auto run = runTool("sivo-meetings", {command}, environment);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
        EXPECT_NE(run.out.find(printed), std::string::npos) << command << "\n" << run.out;
    }
    const auto deleted = runTool("sivo-meetings", {"delete", name}, environment);
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(deleted.out.find(printed), std::string::npos) << deleted.out;
    EXPECT_NE(deleted.out.find("\"deleted\":true"), std::string::npos) << deleted.out;
    EXPECT_FALSE(fs::exists(root / name));
}

// Audio is read from regular files only: a FIFO in place of a recording is refused
// at once instead of waiting for a writer that never comes.
TEST(MeetingTools, AFIFOInPlaceOfAudioIsRefusedAtOnce) {
    testing::TempFolder folder;
    const fs::path fifo = folder.path() / "render.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = (folder.path() / "out.caf").string();
    const auto aec = runTool("sivo-meeting-audio", {"aec", fifo.string(), fifo.string(), out});
    EXPECT_EQ(aec.status, 1) << aec.err;
    EXPECT_NE(aec.err.find("sivo-meeting-audio: "), std::string::npos) << aec.err;
    const auto record = runTool("sivo-meeting-audio", {"record", "--seconds", "0.2", (folder.path() / "rec").string()},
                                {{"SIVO_AUDIO_SOURCE", "wav:" + fifo.string()}});
    EXPECT_EQ(record.status, 1) << record.err;
    EXPECT_NE(record.err.find("render.wav"), std::string::npos) << record.err;
}

}  // namespace
}  // namespace sivo
