#include "platform/ui/TextSelectionController.h"

#include <algorithm>

#include "platform/ui/HostingView.h"
#include "platform/ui/SelectableText.h"

namespace sivo::ui {

bool TextSelectionController::begin(const View* hit, const View* group, Point p) {
    auto inGroup = [&](const View* v) {
        const std::string& g = group->treePath();
        return v->treePath().compare(0, g.size() + 1, g + "/") == 0;
    };
    if (auto t = dynamic_cast<const SelectableText*>(hit); t && t->isSelectable()) {
        const std::size_t i = t->selectionIndexAt(p);
        const std::string groupPath = group && inGroup(hit) ? group->treePath() : std::string();
        selection_ = Selection{groupPath, hit->treePath(), i, hit->treePath(), i};
        return true;
    }
    if (!hit && group) {
        // Between the texts of a group: the nearest character.
        auto [path, i] = groupIndexAt(group->treePath(), p);
        if (!path.empty()) {
            selection_ = Selection{group->treePath(), path, i, path, i};
            return true;
        }
    }
    return false;
}

void TextSelectionController::extendTo(Point p) {
    if (!selection_) return;
    if (!selection_->group.empty()) {
        auto [path, i] = groupIndexAt(selection_->group, p);
        if (!path.empty()) {
            selection_->focusPath = path;
            selection_->focus = i;
        }
    } else if (auto t = dynamic_cast<const SelectableText*>(host_.viewAt(selection_->anchorPath))) {
        selection_->focus = t->selectionIndexAt(p);
    }
}

void TextSelectionController::tapAt(Point p) const {
    if (!selection_) return;
    if (auto t = dynamic_cast<const SelectableText*>(host_.viewAt(selection_->anchorPath))) t->tapAt(p);
}

std::vector<const View*> TextSelectionController::groupMembers(const std::string& groupPath) const {
    std::vector<const View*> members;
    std::vector<const View*> pending;
    if (const View* group = host_.viewAt(groupPath)) pending.push_back(group);
    while (!pending.empty()) {
        const View* v = pending.back();
        pending.pop_back();
        if (auto t = dynamic_cast<const SelectableText*>(v); t && t->isSelectable()) members.push_back(v);
        for (auto it = v->children().rbegin(); it != v->children().rend(); ++it) pending.push_back(it->get());
    }
    return members;
}

std::pair<std::string, std::size_t> TextSelectionController::groupIndexAt(const std::string& groupPath, Point p) const {
    const auto members = groupMembers(groupPath);
    for (const View* m : members) {
        const Rect& f = m->frame();
        if (p.y >= f.maxY()) continue;
        if (p.y < f.minY()) return {m->treePath(), 0};
        return {m->treePath(), dynamic_cast<const SelectableText*>(m)->selectionIndexAt(p)};
    }
    if (members.empty()) return {};
    return {members.back()->treePath(), dynamic_cast<const SelectableText*>(members.back())->selectableText().size()};
}

std::optional<std::pair<std::size_t, std::size_t>> TextSelectionController::selectionIn(const std::string& path) const {
    if (!selection_) return std::nullopt;
    if (selection_->group.empty()) {
        if (selection_->anchorPath != path) return std::nullopt;
        return std::make_pair(std::min(selection_->anchor, selection_->focus),
                              std::max(selection_->anchor, selection_->focus));
    }
    const auto members = groupMembers(selection_->group);
    auto position = [&](const std::string& p) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i]->treePath() == p) return i;
        return std::nullopt;
    };
    const auto a = position(selection_->anchorPath), f = position(selection_->focusPath), k = position(path);
    if (!a || !f || !k) return std::nullopt;
    auto start = std::make_pair(*a, selection_->anchor), end = std::make_pair(*f, selection_->focus);
    if (end < start) std::swap(start, end);
    if (*k < start.first || *k > end.first) return std::nullopt;
    const std::size_t length = dynamic_cast<const SelectableText*>(members[*k])->selectableText().size();
    const std::size_t from = *k == start.first ? std::min(start.second, length) : 0;
    const std::size_t to = *k == end.first ? std::min(end.second, length) : length;
    return std::make_pair(from, std::max(from, to));
}

std::string TextSelectionController::selectedText() const {
    if (!selection_) return {};
    std::vector<const View*> members;
    if (selection_->group.empty()) {
        if (const View* v = host_.viewAt(selection_->anchorPath)) members.push_back(v);
    } else {
        members = groupMembers(selection_->group);
    }
    std::string out;
    bool first = true;
    for (const View* m : members) {
        const auto range = selectionIn(m->treePath());
        if (!range) continue;
        const std::string& text = dynamic_cast<const SelectableText*>(m)->selectableText();
        if (!first) out += '\n';
        first = false;
        if (range->first < text.size())
            out += text.substr(range->first, std::min(range->second, text.size()) - range->first);
    }
    return out;
}

}  // namespace sivo::ui
