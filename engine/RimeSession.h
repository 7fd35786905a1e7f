#pragma once

#include <rime_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/RimeCandidateItem.h"
#include "engine/RimeContextSnapshot.h"

namespace sivo {

// One input session of the engine. Made only by RimeEngine::createSession; every
// call is made on the main thread. Dropping the object leaves the engine session
// alive until the engine is finalised by a redeploy. After a redeploy the session
// is stale: isValid is false and every other call behaves as for an unknown
// session without reaching the engine (which may have given the identifier to a
// new session by then).
class RimeSession {
public:
    RimeApi* api() const { return api_; }
    RimeSessionId id() const { return id_; }

    bool isValid() const;
    // True when the engine took the key (an X11 key symbol and modifier mask).
    bool processKey(std::int32_t keycode, std::int32_t modifiers);
    // The raw input typed so far ("" when there is none).
    std::string input() const;
    // The pending commit text, taken once.
    std::optional<std::string> takeCommit();
    // The composition and current candidate page; nullopt when nothing is composed.
    std::optional<RimeContextSnapshot> snapshot() const;
    // The composition alone, as the snapshot gives it, with no candidate page: the
    // engine builds a page only when asked for one, which is most of a snapshot's cost.
    // With an engine table other than the linked library's, the whole snapshot.
    std::optional<RimeContextSnapshot> composition() const;
    // Selects (commits) a candidate of the current page / of the whole list.
    // A negative index is refused without calling the engine.
    bool selectCandidateOnCurrentPage(std::int64_t index);
    bool selectCandidateAt(std::int64_t index);
    // Moves the highlight within the current page; true when it moved.
    bool highlightCandidateOnCurrentPage(std::int64_t index);
    // Candidates of the whole composition from the first, at most `limit`.
    std::vector<RimeCandidateItem> candidates(std::int64_t limit) const;
    // Turns the page; true when it changed.
    bool changePage(bool backward);
    bool option(const std::string& name) const;
    std::optional<std::string> currentSchemaId() const;
    void clearComposition();
    // Loads what the engine otherwise loads on a session's first key (its
    // dictionaries, the simplifier's conversion tables: several milliseconds) by
    // composing a letter and clearing it. Does nothing to a session that has
    // input, or that takes no letter (ASCII mode); nothing is committed or learned.
    void warmUp();
    // Ends the engine session.
    void close();

    RimeSession(const RimeSession&) = delete;
    RimeSession& operator=(const RimeSession&) = delete;

private:
    friend class RimeEngine;
    RimeSession(RimeApi* api, RimeSessionId id, std::weak_ptr<const int> generation);
    // The engine's table while this session belongs to the current engine generation.
    RimeApi* live() const;
    // Whether the C++ session classes may stand in for entries the table lacks.
    bool canUseEngineClasses() const;

    RimeApi* api_;
    RimeSessionId id_;
    std::weak_ptr<const int> generation_;
};

}  // namespace sivo
