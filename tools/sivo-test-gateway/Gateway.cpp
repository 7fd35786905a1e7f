#include "Gateway.h"

// The route table: every protocol route is recorded and may meet a fault first.
namespace sivo::testgateway {

void Gateway::route(httplib::Server& server, const std::string& method, const std::string& pattern, Handler handler) {
    auto wrapped = [this, handler](const Request& req, Response& res) {
        record(req);
        if (applyFault(req, res)) return;
        handler(req, res);
    };
    if (method == "GET") server.Get(pattern, wrapped);
    if (method == "POST") server.Post(pattern, wrapped);
    if (method == "PUT") server.Put(pattern, wrapped);
}

void Gateway::install(httplib::Server& server) {
    route(server, "POST", "/v1/auth/code", [this](auto& req, auto& res) { requestCode(req, res); });
    route(server, "POST", "/v1/auth/login", [this](auto& req, auto& res) { login(req, res); });
    route(server, "POST", "/v1/auth/logout", [this](auto& req, auto& res) { logout(req, res); });
    route(server, "GET", "/v1/me", [this](auto& req, auto& res) { me(req, res); });
    route(server, "POST", "/v1/chat/completions", [this](auto& req, auto& res) { chatCompletions(req, res); });
    route(server, "POST", "/v1/meeting-jobs", [this](auto& req, auto& res) { createJob(req, res); });
    route(server, "GET", R"(/v1/meeting-jobs/.+)", [this](auto& req, auto& res) { jobGet(req, res); });
    route(server, "POST", R"(/v1/meeting-jobs/.+)", [this](auto& req, auto& res) { jobPost(req, res); });
    route(server, "PUT", R"(/oss/.+)", [this](auto& req, auto& res) { upload(req, res); });
    installTestRoutes(server);
    server.set_error_handler([](const Request&, Response& res) {
        if (res.status == 404 && res.body.empty()) replyError(res, 404, "没有这个接口");
    });
    server.set_payload_max_length(std::size_t(1) << 30);
}

}  // namespace sivo::testgateway
