#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/imk/InputMethodKit.h"

namespace sivo::imk {

// A client that can also show the input method's candidates itself (a desktop whose
// panel draws them): it gets the page the candidate window shows, as it shows it.
class CandidateListClient {
public:
    struct Candidate {
        std::string label;  // the key that picks it
        std::string text;
        std::string comment;
        bool operator==(const Candidate&) const = default;
    };
    struct Page {
        std::vector<Candidate> candidates;
        Index highlighted = 0;  // within the page
        bool hasPreviousPage = false;
        bool hasNextPage = false;
        // The engine's page size; a short last page has fewer candidates (0: the
        // page's own length).
        Index pageSize = 0;
        bool operator==(const Page&) const = default;
    };

    // What the user does on the client's own list, for the input method to carry
    // out as a click on its candidate window: a candidate of the page shown picked by
    // its place on that page, or the page turned.
    struct Picks {
        std::function<void(Index)> select;
        std::function<void(bool backward)> turnPage;
    };

    virtual ~CandidateListClient() = default;
    virtual void showCandidates(const Page& page) = 0;
    virtual void hideCandidates() = 0;
    void setPicks(Picks picks) { picks_ = std::move(picks); }

protected:
    Picks picks_;
};

}  // namespace sivo::imk
