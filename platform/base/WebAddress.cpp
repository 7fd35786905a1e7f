#include "platform/base/WebAddress.h"

#include <algorithm>

namespace sivo {

bool isWebAddress(std::string_view url) {
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    std::size_t host = 0;
    if (startsWithNoCase("https://"))
        host = 8;
    else if (startsWithNoCase("http://"))
        host = 7;
    else
        return false;
    if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

}  // namespace sivo
