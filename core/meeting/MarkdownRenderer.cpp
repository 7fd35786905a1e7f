#include "core/meeting/MarkdownRenderer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/WebAddress.h"

namespace sivo {

namespace {

struct ParserDeleter {
    void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

bool isType(cmark_node* node, const char* name) {
    const char* type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

std::string literal(cmark_node* node) {
    const char* text = cmark_node_get_literal(node);
    return text ? std::string(text) : std::string();
}

std::string withoutTrailingLineFeed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The walk's state: the open containers and the inline styles in force.
class Walk {
public:
    StyledText out;

    void enter(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_BLOCK_QUOTE:
                openChildBlockOfItem();
                push(Container(Container::Kind::quote));
                return;
            case CMARK_NODE_LIST: enterList(node); return;
            case CMARK_NODE_ITEM: enterItem(node); return;
            case CMARK_NODE_PARAGRAPH: startBlock(StyledBlock::Kind::paragraph); return;
            case CMARK_NODE_HEADING:
                startBlock(StyledBlock::Kind::heading);
                out.blocks.back().headingLevel = cmark_node_get_heading_level(node);
                return;
            case CMARK_NODE_CODE_BLOCK:
                startBlock(StyledBlock::Kind::codeBlock);
                append(withoutTrailingLineFeed(literal(node)), Style{0, 0, 1, 0});
                endBlock();
                return;
            case CMARK_NODE_HTML_BLOCK:
                // Shown as the text it is, never interpreted.
                startBlock(StyledBlock::Kind::paragraph);
                append(withoutTrailingLineFeed(literal(node)), Style{});
                endBlock();
                return;
            case CMARK_NODE_THEMATIC_BREAK:
                startBlock(StyledBlock::Kind::thematicBreak);
                endBlock();
                return;
            case CMARK_NODE_TEXT: append(literal(node), style()); return;
            case CMARK_NODE_HTML_INLINE: append(literal(node), style()); return;
            case CMARK_NODE_CODE: {
                Style s = style();
                s.code = 1;
                append(literal(node), s);
                return;
            }
            case CMARK_NODE_SOFTBREAK: append(" ", style()); return;
            case CMARK_NODE_LINEBREAK: append("\n", style()); return;
            case CMARK_NODE_EMPH: ++emphasis_; return;
            case CMARK_NODE_STRONG: ++strong_; return;
            case CMARK_NODE_LINK: {
                const char* url = cmark_node_get_url(node);
                links_.push_back(url && MarkdownRenderer::isOpenableLink(url) ? std::string(url) : std::string());
                return;
            }
            case CMARK_NODE_IMAGE: return;  // its children are the alt text
            default: break;
        }
        if (isType(node, "strikethrough")) {
            ++strikethrough_;
        } else if (isType(node, "table")) {
            openChildBlockOfItem();
            push(Container(Container::Kind::table));
            ++tables_;
        } else if (isType(node, "table_header") || isType(node, "table_row")) {
            startBlock(StyledBlock::Kind::tableRow);
            out.blocks.back().table = tables_ - 1;
            out.blocks.back().tableHeader = isType(node, "table_header");
            firstCell_ = true;
        } else if (isType(node, "table_cell")) {
            if (!firstCell_) append("\t", Style{});
            firstCell_ = false;
        } else if (cmark_node_first_child(node) == nullptr && cmark_node_get_literal(node)) {
            append(literal(node), style());  // an inline of an unknown kind: its text
        }
    }

    void exit(cmark_node* node) {
        switch (cmark_node_get_type(node)) {
            case CMARK_NODE_BLOCK_QUOTE:
            case CMARK_NODE_LIST: pop(); return;
            case CMARK_NODE_ITEM:
                // An empty item still shows its marker.
                if (!containers_.empty() && containers_.back().markerPending) {
                    startBlock(StyledBlock::Kind::paragraph);
                    endBlock();
                }
                pop();
                return;
            case CMARK_NODE_PARAGRAPH:
            case CMARK_NODE_HEADING: endBlock(); return;
            case CMARK_NODE_EMPH: emphasis_ = std::max(0, emphasis_ - 1); return;
            case CMARK_NODE_STRONG: strong_ = std::max(0, strong_ - 1); return;
            case CMARK_NODE_LINK:
                if (!links_.empty()) links_.pop_back();
                return;
            default: break;
        }
        if (isType(node, "strikethrough")) {
            strikethrough_ = std::max(0, strikethrough_ - 1);
        } else if (isType(node, "table")) {
            pop();
        } else if (isType(node, "table_header") || isType(node, "table_row")) {
            endBlock();
        }
    }

private:
    struct Container {
        enum class Kind { quote, list, item, table };
        explicit Container(Kind k) : kind(k) {}
        Kind kind;
        // Lists.
        bool ordered = false;
        bool tight = false;
        bool parenthesis = false;
        long long next = 1;
        int items = 0;
        bool nested = false;  // inside an item of another list
        // Items.
        bool markerPending = false;
        std::string marker;
        bool first = true;  // the item's first block is still to come
        bool tightItem = false;
    };
    struct Style {
        int strong = 0, emphasis = 0, code = 0, strikethrough = 0;
    };

    Style style() const { return {strong_, emphasis_, 0, strikethrough_}; }

    // Counted as containers open and close, so that a deep nesting costs no walk
    // over the open containers per block.
    int indent() const { return std::min(levels_, MarkdownRenderer::kMaxIndent); }

    static bool indents(Container::Kind kind) {
        return kind == Container::Kind::item || kind == Container::Kind::quote;
    }

    void push(Container container) {
        if (indents(container.kind)) ++levels_;
        if (container.kind == Container::Kind::list) ++lists_;
        containers_.push_back(std::move(container));
    }

    Container* innermost(Container::Kind kind) {
        for (auto it = containers_.rbegin(); it != containers_.rend(); ++it)
            if (it->kind == kind) return &*it;
        return nullptr;
    }

    void pop() {
        if (containers_.empty()) return;
        if (indents(containers_.back().kind)) --levels_;
        if (containers_.back().kind == Container::Kind::list) --lists_;
        containers_.pop_back();
    }

    void enterList(cmark_node* node) {
        openChildBlockOfItem();
        Container list(Container::Kind::list);
        list.ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        list.tight = cmark_node_get_list_tight(node) != 0;
        list.parenthesis = cmark_node_get_list_delim(node) == CMARK_PAREN_DELIM;
        list.next = cmark_node_get_list_start(node);
        list.nested = innermost(Container::Kind::item) != nullptr;
        push(std::move(list));
    }

    void enterItem(cmark_node* node) {
        Container item(Container::Kind::item);
        item.markerPending = true;
        if (Container* list = innermost(Container::Kind::list)) {
            if (isType(node, "tasklist")) {
                item.marker = cmark_gfm_extensions_get_tasklist_item_checked(node) ? "☑" : "☐";
            } else if (list->ordered) {
                item.marker = std::to_string(list->next) + (list->parenthesis ? ")" : ".");
            } else {
                static const char* bullets[] = {"•", "◦", "▪"};
                item.marker = bullets[(lists_ - 1) % 3];
            }
            item.tightItem = list->tight && (list->items > 0 || list->nested);
            ++list->next;
            ++list->items;
        } else {
            item.marker = "•";
        }
        push(std::move(item));
    }

    // A list, quote or table that opens an item: the item's marker goes on a line of
    // its own so that it is not lost.
    void openChildBlockOfItem() {
        if (!containers_.empty() && containers_.back().kind == Container::Kind::item &&
            containers_.back().markerPending) {
            startBlock(StyledBlock::Kind::paragraph);
            endBlock();
        }
    }

    void startBlock(StyledBlock::Kind kind) {
        StyledBlock block;
        block.kind = kind;
        block.indent = indent();
        if (!containers_.empty() && containers_.back().kind == Container::Kind::item) {
            Container& item = containers_.back();
            if (item.markerPending) {
                block.marker = item.marker;
                item.markerPending = false;
            }
            if (item.first) {
                if (item.tightItem) block.gap = StyledBlock::Gap::tight;
                item.first = false;
            } else if (Container* list = innermost(Container::Kind::list); list && list->tight) {
                block.gap = StyledBlock::Gap::tight;
            }
        }
        out.blocks.push_back(std::move(block));
        open_ = true;
    }

    void endBlock() { open_ = false; }

    void append(const std::string& text, const Style& s) {
        if (text.empty()) return;
        if (!open_) startBlock(StyledBlock::Kind::paragraph);
        StyledRun run;
        run.text = text;
        run.strong = s.strong > 0;
        run.emphasis = s.emphasis > 0;
        run.code = s.code > 0;
        run.strikethrough = s.strikethrough > 0;
        if (!links_.empty()) run.link = links_.back();
        auto& block = out.blocks.back();
        // A tab inside a cell would shift the columns after it.
        if (block.kind == StyledBlock::Kind::tableRow && text != "\t")
            std::replace(run.text.begin(), run.text.end(), '\t', ' ');
        if (!block.runs.empty() && block.runs.back().sameStyle(run) && run.text != "\t" &&
            block.runs.back().text != "\t")
            block.runs.back().text += run.text;
        else
            block.runs.push_back(std::move(run));
    }

    std::vector<Container> containers_;
    int levels_ = 0;  // open items and quotes
    int lists_ = 0;
    std::vector<std::string> links_;
    int strong_ = 0, emphasis_ = 0, strikethrough_ = 0;
    int tables_ = 0;
    bool firstCell_ = true;
    bool open_ = false;
};

}  // namespace

bool MarkdownRenderer::isOpenableLink(std::string_view url) { return isWebAddress(url); }

std::optional<StyledText> MarkdownRenderer::render(std::string_view markdown) {
    // The extension registry is global and its first filling unguarded: once,
    // whichever thread renders first.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    // No CMARK_OPT_UNSAFE: raw HTML is never passed on. Invalid UTF-8 and NUL
    // characters become U+FFFD.
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8));
    if (!parser) return std::nullopt;
    for (const char* name : {"strikethrough", "autolink", "table", "tasklist"}) {
        cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
        if (!extension || !cmark_parser_attach_syntax_extension(parser.get(), extension)) return std::nullopt;
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document) return std::nullopt;
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    if (!iter) return std::nullopt;

    Walk walk;
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        if (node == document.get()) continue;
        if (event == CMARK_EVENT_ENTER)
            walk.enter(node);
        else if (event == CMARK_EVENT_EXIT)
            walk.exit(node);
    }
    return std::move(walk.out);
}

}  // namespace sivo
