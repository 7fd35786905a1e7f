#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sivo {

// The minutes Markdown read back into a title, a preamble, its "## " sections
// and the conclusions and action items found in them. Read-only: the raw text
// stays as received for display and copying.
class MeetingMinutesDocument {
public:
    struct Section {
        std::string title;
        std::string body;

        bool operator==(const Section&) const = default;
    };

    // Never fails: any text parses.
    explicit MeetingMinutesDocument(const std::string& markdown);

    const std::string& rawMarkdown() const { return rawMarkdown_; }
    const std::optional<std::string>& title() const { return title_; }
    const std::string& preamble() const { return preamble_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::string& plainText() const { return plainText_; }
    const std::vector<std::string>& conclusionItems() const { return conclusionItems_; }
    const std::vector<std::string>& actionItems() const { return actionItems_; }
    bool hasActionItems() const { return !actionItems_.empty(); }

    bool operator==(const MeetingMinutesDocument&) const = default;

private:
    static std::vector<std::string> items(const std::string& body);
    static std::optional<std::string> stripListMarker(const std::string& line);
    static bool meansNoAction(const std::string& item);

    std::string rawMarkdown_;
    std::optional<std::string> title_;
    std::string preamble_;
    std::vector<Section> sections_;
    std::string plainText_;
    std::vector<std::string> conclusionItems_;
    std::vector<std::string> actionItems_;
};

}  // namespace sivo
