#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tools/options/ToolOptions.h"

namespace sivo::tools {
namespace {

// One tool's worth of options, parsed from a fresh set of values each time.
struct Parsed {
    bool verbose = false;
    std::string out = ".";
    std::int64_t port = 0;
    double seconds = 1;
    std::optional<int> status;
    std::vector<std::string> arguments;
    std::vector<std::string> givenNames;
    std::string stdoutText, stderrText;
    bool given(const std::string& name) const {
        return std::find(givenNames.begin(), givenNames.end(), name) != givenNames.end();
    }
};

Parsed parse(std::vector<std::string> argv) {
    Parsed p;
    ToolOptions options("sivo-example", "[FILE...]", "Does an example thing.", "Example: sivo-example --port 80 a");
    options.flag("verbose", 'v', "say more", p.verbose)
        .text("out", 'o', "FOLDER", "write into FOLDER", p.out)
        .integer("port", 'p', "N", "listen on port N", p.port, 0, 65535)
        .number("seconds", 0, "S", "run for S seconds", p.seconds, 0.001, 3600);
    argv.insert(argv.begin(), "/some/where/sivo-example");
    std::ostringstream out, err;
    p.status = options.parse(argv, out, err);
    p.arguments = options.arguments();
    for (const auto& name : {"verbose", "out", "port", "seconds", "help"})
        if (options.given(name)) p.givenNames.push_back(name);
    p.stdoutText = out.str();
    p.stderrText = err.str();
    return p;
}

TEST(ToolOptions, HelpGoesToStandardOutputAndEndsWithZero) {
    for (const auto& flag : {"--help", "-h"}) {
        const auto p = parse({"a", flag, "--port", "80"});
        ASSERT_EQ(p.status, 0) << flag;
        EXPECT_EQ(p.stderrText, "") << flag;
        for (const auto& part : {"sivo-example [OPTION", "[FILE...]", "Does an example thing.", "--port=N",
                                 "listen on port N", "--out=FOLDER", "--verbose", "Example: sivo-example"})
            EXPECT_NE(p.stdoutText.find(part), std::string::npos) << flag << " lacks " << part << ":\n" << p.stdoutText;
        EXPECT_EQ(p.port, 0) << "nothing is taken from a command line that only asks for help";
    }
}

TEST(ToolOptions, ValuesFlagsAndArgumentsInOrder) {
    const auto p = parse({"first", "-v", "--out", "dir", "second", "--port=8080", "--seconds", "2.5", "--", "--third"});
    ASSERT_EQ(p.status, std::nullopt) << p.stderrText;
    EXPECT_TRUE(p.verbose);
    EXPECT_EQ(p.out, "dir");
    EXPECT_EQ(p.port, 8080);
    EXPECT_DOUBLE_EQ(p.seconds, 2.5);
    EXPECT_EQ(p.arguments, (std::vector<std::string>{"first", "second", "--third"}));
    EXPECT_TRUE(p.given("port"));
    EXPECT_FALSE(p.given("help"));

    const auto defaults = parse({"-"});
    ASSERT_EQ(defaults.status, std::nullopt);
    EXPECT_EQ(defaults.out, ".");
    EXPECT_EQ(defaults.arguments, std::vector<std::string>{"-"}) << "a lone dash is an argument (standard input)";
}

TEST(ToolOptions, RefusalsNameTheOptionAndTheValue) {
    struct Case {
        std::vector<std::string> argv;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {{"--bogus"}, {"--bogus"}},
        {{"-x"}, {"-x"}},
        {{"--out"}, {"--out"}},
        {{"--port", "abc"}, {"--port", "\"abc\"", "not a whole number"}},
        {{"--port", "1e3"}, {"--port", "\"1e3\""}},
        {{"--port", "99999"}, {"--port", "99999", "out of range", "0 to 65535"}},
        {{"-p", "-1"}, {"-p", "-1", "out of range"}},
        {{"--port", "99999999999999999999999"}, {"--port", "out of range"}},
        {{"--port", ""}, {"--port", "\"\""}},
        {{"--seconds", "nan"}, {"--seconds", "\"nan\"", "not a number"}},
        {{"--seconds", "inf"}, {"--seconds", "inf", "out of range"}},
        {{"--seconds", "0"}, {"--seconds", "0", "out of range"}},
        {{"--seconds", "2s"}, {"--seconds", "\"2s\""}},
    };
    for (const auto& c : cases) {
        const auto p = parse(c.argv);
        const std::string shown = c.argv.front() + (c.argv.size() > 1 ? " " + c.argv[1] : "");
        EXPECT_EQ(p.status, 2) << shown;
        EXPECT_EQ(p.stdoutText, "") << shown;
        EXPECT_EQ(p.stderrText.rfind("sivo-example: ", 0), 0u) << p.stderrText;
        EXPECT_NE(p.stderrText.find("sivo-example --help"), std::string::npos) << p.stderrText;
        for (const auto& part : c.named)
            EXPECT_NE(p.stderrText.find(part), std::string::npos) << shown << ": " << p.stderrText;
        EXPECT_EQ(p.port, 0) << shown;
    }
}

TEST(ToolOptions, NumbersAtTheirBoundsAndWithSigns) {
    EXPECT_EQ(parse({"--port", "65535"}).port, 65535);
    EXPECT_EQ(parse({"--port", "+0"}).port, 0);
    EXPECT_DOUBLE_EQ(parse({"--seconds", "3600"}).seconds, 3600);
    EXPECT_DOUBLE_EQ(parse({"--seconds", "1e-3"}).seconds, 0.001);
}

TEST(ToolOptions, RefuseIsTheToolsOwnWayToTurnDownArguments) {
    ToolOptions options("sivo-example", "FILE", "");
    std::ostringstream err;
    EXPECT_EQ(options.refuse("give one FILE", err), 2);
    EXPECT_EQ(err.str(), "sivo-example: give one FILE\nTry \"sivo-example --help\" for more information.\n");
    EXPECT_NE(options.help().find("sivo-example [OPTION"), std::string::npos);
}

}  // namespace
}  // namespace sivo::tools
