#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sivo::tools {

// The command line of every tool, on GLib's option parser. "--help" (or "-h")
// prints the usage to standard output and ends the tool with status 0; an unknown
// option, a missing value or a bad number is refused by name on standard error
// with status 2. Numbers are whole or decimal as declared and checked against
// their range before the tool sees them.
//
//     bool list = false;
//     std::string out = ".";
//     ToolOptions options("sivo-render", "[SCENE...]", "Renders panels to PNG.");
//     options.flag("list", 'l', "print the scene names", list)
//            .text("out", 'o', "FOLDER", "write the PNG files into FOLDER", out);
//     if (auto status = options.parse(argc, argv)) return *status;
//     for (const auto& scene : options.arguments()) ...
class ToolOptions {
public:
    // `parameters` follows "[OPTION…]" on the usage line; `summary` is the paragraph
    // under it and `description` the text after the list of options.
    ToolOptions(std::string program, std::string parameters, std::string summary, std::string description = {});
    ~ToolOptions();
    ToolOptions(const ToolOptions&) = delete;
    ToolOptions& operator=(const ToolOptions&) = delete;

    // A short name of 0 means none. Values keep what the caller put in them unless
    // the option is given; the last of repeated options wins.
    ToolOptions& flag(const std::string& name, char shortName, const std::string& help, bool& value);
    ToolOptions& text(const std::string& name, char shortName, const std::string& valueName, const std::string& help,
                      std::string& value);
    ToolOptions& integer(const std::string& name, char shortName, const std::string& valueName, const std::string& help,
                         std::int64_t& value, std::int64_t min, std::int64_t max);
    ToolOptions& number(const std::string& name, char shortName, const std::string& valueName, const std::string& help,
                        double& value, double min, double max);

    // Parses the command line (the program's path first). Returns the status to end
    // the tool with (after the help, or a refusal), or nothing to go on; the
    // arguments that are no options are then in arguments(), in order ("--" ends
    // the options).
    std::optional<int> parse(int argc, char** argv);
    std::optional<int> parse(const std::vector<std::string>& argv, std::ostream& out = std::cout,
                             std::ostream& err = std::cerr);
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Whether the last parse met the option (by its long name).
    bool given(const std::string& name) const;

    // Refuses the command line with `message` ("program: message" and a pointer to
    // --help on `err`); returns 2, the status to end with.
    int refuse(const std::string& message, std::ostream& err = std::cerr) const;
    // The usage text "--help" prints.
    std::string help() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> arguments_;
    std::vector<std::string> given_;
};

// Runs a tool's body and ends it with the body's status; an exception that escapes
// the body is reported ("program: what") on `err` with status 1 instead of aborting.
int guardedMain(const std::string& program, const std::function<int()>& body, std::ostream& err = std::cerr);

}  // namespace sivo::tools
