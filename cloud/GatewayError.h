#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace sivo {

// The gateway's two statuses that every client but the account calls reports the
// same way: 401 (sign in again) and 402 (balance exhausted). As an Error it has
// domain "gateway" and the status as code; its description is the message alone.
struct GatewayError {
    static constexpr std::string_view errorDomain = "gateway";

    std::int64_t statusCode = 0;
    std::string message;

    bool operator==(const GatewayError&) const = default;

    const std::string& description() const { return message; }

    // 401 and 402 give their errors; every other status gives nothing.
    static std::optional<GatewayError> map(std::int64_t statusCode);

    Error toError() const;
    static std::optional<GatewayError> from(const Error& error);
};

}  // namespace sivo
