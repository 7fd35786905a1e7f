// Fills a folder with sample meeting folders (every phase, minutes with and without
// to-dos, transcripts, a published generation each) for the settings window's
// meeting archive: point HOME at a folder whose Library/Sivo/Meetings it fills.
#include <filesystem>
#include <iostream>

#include "shell/app/DesktopServices.h"
#include "testing/meetings/SampleMeetingFolders.h"
#include "tools/options/ToolOptions.h"

static int run(int argc, char** argv) {
    std::int64_t count = 16;
    sivo::tools::ToolOptions options(
        "sivo-sample-meetings", "FOLDER",
        "Writes sample meetings into FOLDER/Library/Sivo/Meetings (made when missing) and prints each folder.",
        "Then `HOME=FOLDER bash scripts/run-settings` shows them under 会议纪要.");
    options.integer("count", 'n', "N", "how many meetings (default 16)", count, 0, 500);
    if (auto status = options.parse(argc, argv)) return *status;
    sivo::installDesktop(sivo::DesktopKind::scripted);
    if (options.arguments().size() != 1) return options.refuse("takes one FOLDER");
    const std::filesystem::path root = std::filesystem::path(options.arguments()[0]) / "Library" / "Sivo" / "Meetings";
    std::error_code error;
    std::filesystem::create_directories(root, error);
    if (error) {
        std::cerr << "sivo-sample-meetings: cannot make " << root.string() << ": " << error.message() << "\n";
        return 1;
    }
    for (const auto& folder : sivo::testing::SampleMeetingFolders::writeArchive(root, static_cast<int>(count)))
        std::cout << folder.string() << "\n";
    return 0;
}

int main(int argc, char** argv) {
    return sivo::tools::guardedMain("sivo-sample-meetings", [&] { return run(argc, argv); });
}
