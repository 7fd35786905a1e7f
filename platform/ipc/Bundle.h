#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace sivo {

// A program bundle laid out as X.app/Contents/{Info.plist, MacOS/, SharedSupport/},
// with its information dictionary read through libplist (XML or binary).
class Bundle {
public:
    explicit Bundle(std::filesystem::path url);

    // The bundle the running program lies in (X.app/Contents/MacOS/program); a
    // program outside a bundle gets the folder it lies in, which has no dictionary.
    static Bundle main();

    // A bundle shipped with the running program, by its folder name ("Sivo.app"):
    // beside the program's own bundle, beside the folder of a program outside one
    // (build/tools/x finds build/Sivo.app), or in the installation's lib/sivo
    // (PREFIX/bin/x finds PREFIX/lib/sivo/Sivo.app). Nothing when none of these
    // holds an information dictionary.
    static std::optional<Bundle> shipped(const std::string& name);

    const std::filesystem::path& url() const { return url_; }
    std::filesystem::path infoPlist() const { return url_ / "Contents" / "Info.plist"; }

    // A string entry of the dictionary; nothing when the file, the key or a string
    // value is missing.
    std::optional<std::string> infoString(const std::string& key) const;
    std::optional<std::string> bundleIdentifier() const { return infoString("CFBundleIdentifier"); }

    // The string entries of a property-list file whose root is a dictionary;
    // nothing when it cannot be read.
    static std::optional<std::map<std::string, std::string>> readStrings(const std::filesystem::path& plist);
    // Whether the root dictionary exists and `key` holds a string (and which).
    static std::optional<std::string> readString(const std::filesystem::path& plist, const std::string& key,
                                                 bool* rootIsDictionary = nullptr);

private:
    std::filesystem::path url_;
};

}  // namespace sivo
