#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small helpers of the test gateway: random tokens, digests and encodings, JSON
// replies, and the raw connection under a request for the faults that misbehave
// below HTTP.
namespace sivo::testgateway {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

std::string randomHex(std::size_t bytes);
// Six decimal digits.
std::string randomCode();
std::string sha256Hex(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);
std::string percentEncode(std::string_view text);
// The segments of the request's raw path after `prefix`, each percent-decoded;
// nothing when the path is not below the prefix or holds a broken escape.
std::optional<std::vector<std::string>> pathSegments(const Request& req, std::string_view prefix);
std::int64_t unixNow();
// Text that is not UTF-8 is replaced, never refused.
std::string dumpLossy(const json& value);
void replyJSON(Response& res, int status, const json& body);
// {"error": message}
void replyError(Response& res, int status, const std::string& message);
std::optional<json> parseObject(const std::string& body);

// Set when the server has stopped listening.
extern std::atomic<bool> gStopping;
// The socket of the connection that carries `req`, found by its two ports; -1 when
// it cannot be found.
int connectionSocket(const Request& req);
// Waits until the peer closes the connection, the gateway stops or `limitMs` passes.
void waitForPeerClose(int fd, int limitMs);

}  // namespace sivo::testgateway
