#include "cloud/GatewayError.h"

namespace sivo {

std::optional<GatewayError> GatewayError::map(std::int64_t statusCode) {
    if (statusCode == 401) return GatewayError{401, "账号登录已失效，请在设置台重新登录"};
    if (statusCode == 402) return GatewayError{402, "额度不足，请在设置台充值"};
    return std::nullopt;
}

Error GatewayError::toError() const { return Error{std::string(errorDomain), static_cast<int>(statusCode), message}; }

std::optional<GatewayError> GatewayError::from(const Error& error) {
    if (error.domain != errorDomain) return std::nullopt;
    return GatewayError{error.code, error.message};
}

}  // namespace sivo
