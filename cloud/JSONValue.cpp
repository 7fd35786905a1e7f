#include "cloud/JSONValue.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "cloud/GatewayJson.h"

namespace sivo {

namespace {

constexpr std::string_view kErrorDomain = "json";

Error decodingError(std::string message) { return Error{std::string(kErrorDomain), 0, std::move(message)}; }

}  // namespace

const JSONValue* JSONValue::member(std::string_view key) const {
    const Object* members = object();
    if (!members) return nullptr;
    auto it = members->find(std::string(key));
    return it == members->end() ? nullptr : &it->second;
}

bool JSONValue::operator==(const JSONValue& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::object: return object_ == other.object_;
        case Kind::array: return array_ == other.array_;
        case Kind::string: return string_ == other.string_;
        case Kind::number: return number_ == other.number_;
        case Kind::boolean: return boolean_ == other.boolean_;
        case Kind::null: break;
    }
    return true;
}

Result<JSONValue> JSONValue::fromJSON(const nlohmann::json& json, int depthLeft) {
    switch (json.type()) {
        case nlohmann::json::value_t::null: return JSONValue();
        case nlohmann::json::value_t::object: {
            if (depthLeft < 1) return decodingError("JSON 嵌套过深");
            Object members;
            for (const auto& [key, value] : json.items()) {
                auto decoded = fromJSON(value, depthLeft - 1);
                if (!decoded) return decoded.error();
                members.insert_or_assign(key, std::move(decoded.value()));
            }
            return JSONValue(std::move(members));
        }
        case nlohmann::json::value_t::array: {
            if (depthLeft < 1) return decodingError("JSON 嵌套过深");
            Array elements;
            elements.reserve(json.size());
            for (const auto& value : json) {
                auto decoded = fromJSON(value, depthLeft - 1);
                if (!decoded) return decoded.error();
                elements.push_back(std::move(decoded.value()));
            }
            return JSONValue(std::move(elements));
        }
        case nlohmann::json::value_t::boolean: return JSONValue(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: {
            double number = json.get<double>();
            // Such a value could not be written back as JSON.
            if (!std::isfinite(number)) return decodingError("未知 JSON 值");
            return JSONValue(number);
        }
        case nlohmann::json::value_t::string: return JSONValue(json.get<std::string>());
        default: return decodingError("未知 JSON 值");
    }
}

Result<JSONValue> JSONValue::parse(std::string_view bytes, int depthLeft) {
    auto json = gatewayjson::parse(bytes, depthLeft);
    if (!json) return decodingError("不是有效的 JSON，或嵌套过深");
    return fromJSON(*json, depthLeft);
}

nlohmann::json JSONValue::toJSON() const {
    switch (kind()) {
        case Kind::object: {
            nlohmann::json json = nlohmann::json::object();
            for (const auto& [key, value] : *object()) json[key] = value.toJSON();
            return json;
        }
        case Kind::array: {
            nlohmann::json json = nlohmann::json::array();
            for (const auto& value : *array()) json.push_back(value.toJSON());
            return json;
        }
        case Kind::string: return *string();
        case Kind::number: return *number();
        case Kind::boolean: return *boolean();
        case Kind::null: break;
    }
    return nullptr;
}

Result<std::string> JSONValue::encoded() const {
    try {
        return toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        return Error{std::string(kErrorDomain), 0, "JSON 编码失败：文本不是 UTF-8"};
    }
}

}  // namespace sivo
