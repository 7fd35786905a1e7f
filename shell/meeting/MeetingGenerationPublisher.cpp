#include "shell/meeting/MeetingGenerationPublisher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/base/AtomicFile.h"
#include "platform/base/Uuid.h"
#include "shell/meeting/MeetingFolderLayout.h"
#include "shell/meeting/MeetingManifestStore.h"

namespace sivo {
namespace {

namespace fs = std::filesystem;

Error folderError(const fs::path& folder, int number) {
    return Error{"NSPOSIXErrorDomain", number,
                 "未能创建文件夹“" + folder.filename().string() + "”：" + std::strerror(number)};
}

Error writeError(const fs::path& file, const std::error_code& error) {
    return Error{"NSCocoaErrorDomain", 512, "未能写入文件“" + file.filename().string() + "”：" + error.message()};
}

// One folder below an existing parent, private like the rest of the meeting; an
// existing folder is fine. Never creates the parents: a meeting folder that the
// other program has just deleted must stay deleted.
Result<void> makeFolder(const fs::path& folder, bool existingIsFine) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    const int number = errno;
    struct stat st {};
    if (number == EEXIST && existingIsFine && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return folderError(folder, number);
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

}  // namespace

Result<void> MeetingGenerationPublisher::moveIntoPlace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int number = errno;
    if (number == EINVAL || number == ENOSYS) {
        // A file system without the flag: check first, then rename.
        struct stat st {};
        if (::lstat(to.c_str(), &st) == 0) {
            number = EEXIST;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return {};
        } else {
            number = errno;
        }
    }
    return Error{
        "NSPOSIXErrorDomain", number,
        "未能将“" + from.filename().string() + "”移到“" + to.filename().string() + "”：" + std::strerror(number)};
}

std::optional<std::int64_t> MeetingGenerationPublisher::generationNumber(std::string_view name) {
    std::string_view digits = name;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign so that the most negative value fits too.
    const std::string text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> MeetingGenerationPublisher::nextGeneration(const fs::path& generations,
                                                                       std::optional<std::int64_t> active) {
    std::int64_t largest = 0;
    bool found = false;
    std::error_code error;
    for (fs::directory_iterator it(generations, error), end; !error && it != end; it.increment(error)) {
        if (auto number = generationNumber(it->path().filename().string())) {
            largest = found ? std::max(largest, *number) : *number;
            found = true;
        }
    }
    const std::int64_t highest = std::max(found ? largest : 0, active.value_or(0));
    if (highest == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return highest + 1;
}

std::string MeetingGenerationPublisher::resultHash(std::string_view transcript, std::string_view note) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const unsigned char separator = 0;
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, transcript.data(), transcript.size());
    EVP_DigestUpdate(context, &separator, 1);
    EVP_DigestUpdate(context, note.data(), note.size());
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 15]);
    }
    return text;
}

Result<PublishedMeetingGeneration> MeetingGenerationPublisher::publish(std::string_view transcript,
                                                                       std::string_view note, MeetingManifest& manifest,
                                                                       const fs::path& folder) {
    const fs::path generations = folder / MeetingFolderLayout::generationsFolderName;
    if (auto made = makeFolder(generations, true); !made) return made.error();

    const std::optional<std::int64_t> previous = manifest.activeGeneration;
    const auto number = nextGeneration(generations, previous);
    if (!number) return Error{"NSPOSIXErrorDomain", EOVERFLOW, "会议结果版本号已用尽"};
    const fs::path final = MeetingFolderLayout::generationFolder(folder, *number);
    const fs::path staging = generations / (".staging-" + Uuid::random().lower());

    if (auto made = makeFolder(staging, false); !made) return made.error();
    for (const auto& [name, text] : {std::pair{MeetingFolderLayout::transcriptFileName, transcript},
                                     std::pair{MeetingFolderLayout::minutesFileName, note}}) {
        const fs::path file = staging / name;
        if (auto error = AtomicFile::write(file, text, 0600)) {
            removeQuietly(staging);
            return writeError(file, error);
        }
    }
    if (auto moved = moveIntoPlace(staging, final); !moved) {
        removeQuietly(staging);
        return moved.error();
    }

    manifest.activeGeneration = *number;
    if (manifest.processing) {
        manifest.processing->publishedGeneration = *number;
        manifest.processing->error.reset();
    }
    if (auto saved = MeetingManifestStore::save(manifest, folder); !saved) {
        manifest.activeGeneration = previous;
        removeQuietly(final);
        return saved.error();
    }
    if (previous && *previous != *number) removeQuietly(MeetingFolderLayout::generationFolder(folder, *previous));

    return PublishedMeetingGeneration{*number, final / MeetingFolderLayout::transcriptFileName,
                                      final / MeetingFolderLayout::minutesFileName, resultHash(transcript, note)};
}

}  // namespace sivo
