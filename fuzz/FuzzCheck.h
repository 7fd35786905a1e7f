#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A property that must hold for every input: when it does not, the input is a
// finding just like a crash, so the fuzzer stops and keeps it.
#define FUZZ_CHECK(condition, what)                                                                      \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "property failed at %s:%d: %s\n  %s\n", __FILE__, __LINE__, #condition, \
                         std::string(what).c_str());                                                     \
            std::abort();                                                                                \
        }                                                                                                \
    } while (false)

namespace sivo::fuzz {

// Printable form of bytes for failure messages (escapes everything but ASCII text).
inline std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out + "\"";
}

}  // namespace sivo::fuzz
