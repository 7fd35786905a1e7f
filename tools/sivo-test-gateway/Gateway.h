#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Support.h"

// The gateway's state and its handlers. Every handler takes the one lock around
// the state; one source file per protocol section defines them.
namespace sivo::testgateway {

struct Account {
    std::string email;
    std::int64_t balance = 0;
};

struct Track {
    std::string source;
    std::string contentType;
    std::int64_t contentLength = 0;
    std::string sha256;
    double declaredDuration = 0;
    bool transcribe = true;
    std::string state = "pendingUpload";
    bool uploaded = false;
    std::optional<double> actualSeconds;
    std::string signature;  // of the current upload grant
    std::map<std::string, std::string> grantHeaders;
    std::int64_t receivedBytes = -1;
};

struct Job {
    std::string id;
    std::string owner;
    std::string clientMeetingID;
    std::string attemptID;
    std::string mode;
    std::string state = "awaitingUpload";
    std::optional<std::string> resultHash;
    std::optional<std::string> errorCode;
    bool retryable = false;
    std::int64_t expiresAt = 0;
    std::vector<Track> tracks;
    int pollsLeft = 0;
    std::optional<json> failPlan;  // {"error_code", "retryable"} applied when work ends
    json result;                   // tracks array of the finished result
};

struct Fault {
    std::string method;  // empty: any
    std::string path;    // exact, or a prefix when it ends with '*'
    int times = 1;       // 0: every time
    std::string action = "respond";
    int status = 500;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    std::map<std::string, std::string> headers;

    bool matches(const Request& req) const {
        if (!method.empty() && method != req.method) return false;
        if (!path.empty() && path.back() == '*')
            return req.path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
        return req.path == path;
    }
};

struct AsrScript {
    std::vector<std::string> pieces;
    std::optional<std::vector<std::string>> rawChunks;  // written verbatim instead of events
    bool done = true;
    int lineDelayMs = 0;
    int cutAfter = -1;           // chunks written before the connection is cut
    int holdOpenMs = 0;          // after the last chunk, the reply stays open this long (or until the client leaves)
    bool describeAudio = false;  // the pieces tell the received WAV's rate, channels and length
};

class Gateway {
public:
    Gateway(std::int64_t initialBalance) : initialBalance_(initialBalance) {}

    void setPublicBase(std::string base) { publicBase_ = std::move(base); }
    // Recognitions without a script describe the audio they received.
    void setDescribeAudio(bool describe) { describeAudio_ = describe; }
    void install(httplib::Server& server);

private:
    using Handler = std::function<void(const Request&, Response&)>;

    void route(httplib::Server& server, const std::string& method, const std::string& pattern, Handler handler);
    void record(const Request& req);
    bool applyFault(const Request& req, Response& res);
    std::optional<std::string> bearer(const Request& req);  // e-mail of the token's account; lock held

    json jobJSON(const Job& job) const;
    void finishWork(Job& job);
    json defaultResult(const Track& track) const;

    // Handlers.
    void requestCode(const Request&, Response&);
    void login(const Request&, Response&);
    void logout(const Request&, Response&);
    void me(const Request&, Response&);
    void chatCompletions(const Request&, Response&);
    void recognise(const Request& req, const std::string& email, const json& body, Response& res);
    void createJob(const Request&, Response&);
    void jobGet(const Request&, Response&);
    void jobPost(const Request&, Response&);
    void jobStatus(const Request&, Response&, const std::string& id);
    void jobResult(const Request&, Response&, const std::string& id);
    void uploadGrant(const Request&, Response&, const std::string& id, const std::string& source);
    void commitJob(const Request&, Response&, const std::string& id);
    void retryJob(const Request&, Response&, const std::string& id);
    void ackJob(const Request&, Response&, const std::string& id);
    void upload(const Request&, Response&);
    void installTestRoutes(httplib::Server& server);

    Job* ownedJob(const Request& req, Response& res, const std::string& id, std::string& email);  // lock held

    std::mutex lock_;
    std::int64_t initialBalance_;
    std::string publicBase_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> codes_;   // e-mail → code
    std::map<std::string, std::string> tokens_;  // token → e-mail
    std::map<std::string, Job> jobs_;
    std::vector<Fault> faults_;
    std::deque<std::string> chatReplies_;
    std::optional<AsrScript> asrScript_;
    bool describeAudio_ = false;
    std::vector<json> requests_;
    std::int64_t chatPrice_ = 1000, asrPrice_ = 2000, meetingPrice_ = 10000;
    int pollsToReady_ = 2;
    std::string uploadMethod_ = "PUT";
    std::map<std::string, std::string> extraUploadHeaders_;
    std::optional<std::string> nextJobID_;
    std::optional<json> failNext_;
    std::optional<json> scriptedResult_;  // source → result value
    int jobCounter_ = 0;
};

}  // namespace sivo::testgateway
