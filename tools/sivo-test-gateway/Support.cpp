#include "Support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace sivo::testgateway {

std::string randomHex(std::size_t bytes) {
    static std::mutex lock;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard guard(lock);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        auto byte = static_cast<unsigned>(engine() & 0xff);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

std::string randomCode() {
    std::string hex = randomHex(4);
    unsigned long value = std::stoul(hex, nullptr, 16) % 1000000;
    char code[8];
    std::snprintf(code, sizeof code, "%06lu", value);
    return code;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int a = value(text[i]), b = value(text[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        out += static_cast<char>((a << 2) | (b >> 4));
        bool last = i + 4 == text.size();
        if (text[i + 2] == '=') {
            if (!last || text[i + 3] != '=') return std::nullopt;
            break;
        }
        int c = value(text[i + 2]);
        if (c < 0) return std::nullopt;
        out += static_cast<char>(((b & 15) << 4) | (c >> 2));
        if (text[i + 3] == '=') {
            if (!last) return std::nullopt;
            break;
        }
        int d = value(text[i + 3]);
        if (d < 0) return std::nullopt;
        out += static_cast<char>(((c & 3) << 6) | d);
    }
    return out;
}

std::string percentEncode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

std::optional<std::vector<std::string>> pathSegments(const Request& req, std::string_view prefix) {
    std::string_view path = req.target;
    path = path.substr(0, path.find('?'));
    if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
    path.remove_prefix(prefix.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::string> segments(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '/') {
            segments.emplace_back();
        } else if (c == '%') {
            if (i + 2 >= path.size()) return std::nullopt;
            int high = hex(path[i + 1]), low = hex(path[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            segments.back() += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            segments.back() += c;
        }
    }
    return segments;
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string dumpLossy(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void replyJSON(Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(dumpLossy(body), "application/json");
}

void replyError(Response& res, int status, const std::string& message) {
    replyJSON(res, status, json{{"error", message}});
}

std::optional<json> parseObject(const std::string& body) {
    auto value = json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::atomic<bool> gStopping{false};

// Faults that must misbehave below HTTP (stall, cut, stray bytes) act on the
// socket directly.
int connectionSocket(const Request& req) {
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return -1;
    int found = -1;
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || end == entry->d_name) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        auto port = [](const sockaddr_storage& address) -> int {
            if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
            if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
            return -1;
        };
        if (port(peer) != req.remote_port) continue;
        if (req.local_port > 0 && port(local) != req.local_port) continue;
        found = static_cast<int>(fd);
        break;
    }
    closedir(folder);
    return found;
}

void waitForPeerClose(int fd, int limitMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!gStopping && std::chrono::steady_clock::now() < deadline) {
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        pollfd watch{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
        int ready = poll(&watch, 1, 50);
        if (ready <= 0) continue;
        if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return;
        char byte;
        if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace sivo::testgateway
