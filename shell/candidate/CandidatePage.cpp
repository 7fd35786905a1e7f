#include "shell/candidate/CandidatePage.h"

namespace sivo {

CandidatePage CandidatePage::from(const RimeContextSnapshot& snapshot) {
    CandidatePage page;
    page.items.reserve(snapshot.candidates.size());
    for (std::size_t i = 0; i < snapshot.candidates.size(); ++i)
        page.items.push_back({std::to_string(i + 1), snapshot.candidates[i]});
    page.highlightedIndex = snapshot.highlightedIndex;
    page.pageNumber = snapshot.pageNumber;
    page.isLastPage = snapshot.isLastPage;
    page.pageSize = snapshot.pageSize;
    return page;
}

}  // namespace sivo
