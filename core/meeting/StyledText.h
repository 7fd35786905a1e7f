#pragma once

#include <string>
#include <vector>

namespace sivo {

// Text with its Markdown meaning but no typography: blocks in reading order, each a
// list of runs that carry their inline styles. Views map it to fonts and colours.
struct StyledRun {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    // The target of a link that may be opened (http or https only); empty otherwise.
    std::string link;

    bool sameStyle(const StyledRun& other) const {
        return strong == other.strong && emphasis == other.emphasis && code == other.code &&
               strikethrough == other.strikethrough && link == other.link;
    }
    bool operator==(const StyledRun&) const = default;
};

struct StyledBlock {
    enum class Kind { paragraph, heading, codeBlock, tableRow, thematicBreak };
    // How far the block sits from the one before it: a paragraph's gap, or the small
    // one between the items of a tight list.
    enum class Gap { paragraph, tight };

    Kind kind = Kind::paragraph;
    Gap gap = Gap::paragraph;
    int headingLevel = 0;
    // Levels of indentation (list items and block quotes), capped so that deep
    // nesting stays on the page.
    int indent = 0;
    // The list marker shown before the block's first line ("•", "3.", "☑"), if any.
    std::string marker;
    // Table rows: which table of the text they belong to, and whether it is the
    // header row. Cells are separated by a run holding one tab.
    int table = -1;
    bool tableHeader = false;
    std::vector<StyledRun> runs;

    std::string text() const;
    bool operator==(const StyledBlock&) const = default;
};

struct StyledText {
    std::vector<StyledBlock> blocks;

    // The blocks' texts joined by line feeds.
    std::string plainText() const;
    bool operator==(const StyledText&) const = default;
};

}  // namespace sivo
