// Deploys an engine seed folder at build time, the way a first start would, so
// that a first start finds the engine's compiled data already there.
//
//   sivo-rime-deploy SEED
//
// The seed is copied into a scratch home's data folder and the input method's own
// first-start steps run there (user files, custom phrases, keyboard patches from
// default preferences, the engine set up and deployed). The deployment's output
// (the compiled configuration and the dictionaries' binaries in "build") and the
// patch files the steps wrote go back into SEED, with their dates: the engine
// records the sources' dates in what it compiles, so a seed copied with its dates
// compiles to the very same files and the binaries built from them stay current.
// Fails (status 1) unless the deployed engine turns "nihao" into 你好.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/RimeEngine.h"
#include "engine/RimeSession.h"
#include "shell/enginehost/EngineHost.h"
#include "shell/enginehost/RimeSeeder.h"
#include "tools/options/ToolOptions.h"

namespace {

namespace fs = std::filesystem;

// What the engine keeps per user (its dictionaries, logs, installation id) and our
// seed marker stay out of the seed.
bool belongsToTheUser(const fs::path& entry) {
    const std::string name = entry.filename().string();
    return name == "log" || name == "user.yaml" || name == "installation.yaml" || name == "trash" ||
           name == sivo::RimeSeeder::kMarker || name.ends_with(".userdb") || name.ends_with(".userdb.txt") ||
           name.rfind(".", 0) == 0;
}

// Same size and date: the seed's own file, copied in and left alone.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_size == y.st_size &&
           x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec;
}

// Copies `from` over `to` with its permissions and modification date.
bool copyDated(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    struct stat info {};
    if (error || ::stat(from.c_str(), &info) != 0) return false;
    const timespec times[2] = {info.st_atim, info.st_mtim};
    // The seed is the program's data, readable by every user of an installed copy.
    return ::chmod(to.c_str(), 0644) == 0 && ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    sivo::tools::ToolOptions options("sivo-rime-deploy", "SEED",
                                     "Deploys an engine seed folder in place, as a first start would.");
    if (auto status = options.parse(argc, argv)) return *status;
    if (options.arguments().size() != 1) return options.refuse("one seed folder expected");
    std::error_code error;
    const fs::path seed = fs::absolute(options.arguments()[0], error);
    if (error || !fs::is_directory(seed)) return options.refuse("no seed folder at " + options.arguments()[0]);

    std::string pattern = (fs::temp_directory_path() / "sivo-rime-deploy-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("sivo-rime-deploy");
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path support = scratch / "support";
    fs::create_directories(support, error);
    fs::create_directory_symlink(seed, support / "RimeSeed", error);
    ::setenv("HOME", (scratch / "home").c_str(), 1);

    int status = 1;
    auto& host = sivo::EngineHost::shared();
    host.setSharedSupportFolder(support);
    if (auto* engine = host.engine()) {
        engine->waitForDeployment();
        if (auto session = engine->createSession()) {
            for (char c : std::string("nihao ")) session->processKey(c, 0);
            if (session->takeCommit() == "你好") status = 0;
        }
    }
    const fs::path deployed = host.rimeDataDir();
    host.shutdown();
    if (status != 0) {
        std::fprintf(stderr, "sivo-rime-deploy: the deployed seed does not type 你好 (logs in %s)\n",
                     (deployed / "log").c_str());
        return status;
    }

    // Back into the seed: what the first-start steps wrote or compiled.
    for (const auto& entry : fs::recursive_directory_iterator(deployed, error)) {
        const fs::path relative = fs::relative(entry.path(), deployed);
        if (belongsToTheUser(*relative.begin())) continue;
        const fs::path target = seed / relative;
        if (entry.is_directory()) {
            fs::create_directories(target, error);
            ::chmod(target.c_str(), 0755);
        } else if (entry.is_regular_file() && !sameFile(entry.path(), target) && !copyDated(entry.path(), target)) {
            std::fprintf(stderr, "sivo-rime-deploy: could not copy %s into the seed\n", relative.c_str());
            status = 1;
        }
    }
    fs::remove_all(scratch, error);
    return status;
}
