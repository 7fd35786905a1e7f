#include "platform/ui/HostingView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/MainLoop.h"
#include "platform/base/Text.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/InteractionViews.h"
#include "platform/ui/KeyCodes.h"
#include "platform/ui/KeyboardShortcut.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SelectableText.h"
#include "platform/ui/TextSelectionController.h"

namespace sivo::ui {

namespace {

// The platform's virtual key code of the C key.
constexpr std::uint16_t kKeyCodeC = 8;

// How far a press may move and still count as a click on text.
constexpr double kClickSlop = 4;

template <class T>
const T* deepest(const std::vector<const View*>& chain) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto v = dynamic_cast<const T*>(*it)) return v;
    return nullptr;
}

}  // namespace

HostingView::HostingView()
    : fieldEditor_(std::make_unique<FieldEditor>(*this)),
      textSelection_(std::make_unique<TextSelectionController>(*this)),
      monitors_(std::make_shared<std::vector<std::pair<int, Monitor>>>()) {}
HostingView::~HostingView() { tooltipTimer_.cancel(); }

double HostingView::resolve(const std::string& key, const Animated& a, double now, bool& animating) {
    auto [it, inserted] = states_.try_emplace(key);
    auto& state = it->second;
    state.touched = true;
    if (inserted) {
        state.key = a.key;
        if (a.initial) {
            state.value.setImmediately(*a.initial);
            state.value.animate(a.value, a.animation, now);
        } else {
            state.value.setImmediately(a.value);
        }
    } else if (state.key != a.key) {
        state.key = a.key;
        state.value.animate(a.value, a.animation, now);
    } else if (state.value.target() != a.value) {
        state.value.setImmediately(a.value);
    }
    if (!state.value.isSettled(now)) animating = true;
    return state.value.value(now);
}

void HostingView::setRootView(ViewPtr root) {
    builder_ = nullptr;
    root_ = std::move(root);
    layout();
}

void HostingView::setRootBuilder(std::function<ViewPtr()> builder) {
    builder_ = std::move(builder);
    rebuild();
}

void HostingView::rebuild() {
    if (builder_) root_ = builder_();
    layout();
}

Size HostingView::fittingSize() {
    if (!root_) return {};
    LayoutPass pass{this, MainLoop::main().now()};
    return root_->measure({}, pass);
}

void HostingView::setFrameSize(Size size) {
    if (size == size_) return;
    size_ = size;
    layout();
}

void HostingView::layout() {
    if (!root_) {
        timer_.stop();
        animating_ = false;
        if (pacer_) pacer_(false);
        return;
    }
    LayoutPass pass{this, MainLoop::main().now()};
    for (auto& [key, state] : states_) state.touched = false;
    for (auto& [key, slot] : viewStates_) slot.touched = false;
    root_->assignPaths("0");
    const Size s = root_->measure({size_.width, size_.height}, pass);
    root_->place(Rect((size_.width - s.width) / 2, (size_.height - s.height) / 2, s.width, s.height), pass);
    std::erase_if(states_, [](const auto& entry) { return !entry.second.touched; });
    std::erase_if(viewStates_, [](const auto& entry) { return !entry.second.touched; });
    animating_ = pass.animating;
    if (pacer_ && pacer_(animating_))
        timer_.stop();
    else if (animating_)
        timer_.start([this] { layout(); });
    else
        timer_.stop();
    display();
}

void HostingView::setFramePacer(FramePacer pacer) {
    if (pacer_) pacer_(false);
    pacer_ = std::move(pacer);
    if (pacer_ && pacer_(animating_))
        timer_.stop();
    else if (animating_)
        timer_.start([this] { layout(); });
}

void HostingView::setWindowVisible(bool visible) {
    if (visible == windowVisible_) return;
    windowVisible_ = visible;
    layout();
}

void HostingView::display() {
    if (onDisplay_) onDisplay_();
}

void HostingView::draw(Canvas& canvas) const {
    if (root_) root_->draw(canvas);
    if (menu_) menu_->draw(canvas);
    if (alert_) {
        alert_->draw(canvas);
        return;
    }
    if (!tooltip_) return;
    // A small label under the pointer, kept inside the window.
    const TextLayout label(tooltip_->text, Font::system(11));
    const Size box{label.size().width + 12, label.size().height + 6};
    double x = std::min(tooltip_->location.x, size_.width - box.width - 4);
    double y = tooltip_->location.y + 20;
    if (y + box.height > size_.height - 4) y = tooltip_->location.y - box.height - 8;
    x = std::max(4.0, x);
    const Rect r(x, y, box.width, box.height);
    canvas.drawShadow(Path::roundedRect(r, 4), Color::black(0.2), 4, {0, 1});
    canvas.fill(Path::roundedRect(r, 4), Color::dynamic({0.96, 0.96, 0.96, 0.98}, {0.2, 0.2, 0.22, 0.98}));
    canvas.stroke(Path::roundedRect(r.insetBy(0.25, 0.25), 4), Color::dynamic({0, 0, 0, 0.15}, {1, 1, 1, 0.15}), 0.5);
    canvas.drawText(label, {x + 6, y + 3}, Color::primary());
}

bool HostingView::click(Point p) {
    if (!root_) return false;
    const ViewPtr hold = root_;
    const View* hit = hold->hitTest(p);
    return hit && hit->performTap();
}

const View* HostingView::viewAt(const std::string& path) const {
    const View* v = root_.get();
    while (v) {
        if (v->treePath() == path) return v;
        const View* next = nullptr;
        for (const auto& c : v->children()) {
            const std::string& cp = c->treePath();
            if (path.compare(0, cp.size(), cp) == 0 && (path.size() == cp.size() || path[cp.size()] == '/')) {
                next = c.get();
                break;
            }
        }
        v = next;
    }
    return nullptr;
}

Subscription HostingView::addLocalMonitor(Monitor monitor) {
    const int id = nextMonitor_++;
    monitors_->emplace_back(id, std::move(monitor));
    std::weak_ptr<std::vector<std::pair<int, Monitor>>> weak = monitors_;
    return Subscription([weak, id] {
        if (auto list = weak.lock()) std::erase_if(*list, [id](const auto& m) { return m.first == id; });
    });
}

EventDisposition HostingView::handle(const Event& event) {
    if (event.isMouse() && event.type != Event::Type::mouseExited) mouseLocation_ = event.location;
    if (alert_) return alertEvent(event);
    if (menu_) return menuEvent(event);
    const auto monitors = *monitors_;  // a monitor may remove itself
    for (const auto& [id, monitor] : monitors)
        if (monitor && monitor(event)) return EventDisposition::handled;
    if (!root_) return EventDisposition::ignored;
    const ViewPtr hold = root_;  // actions may rebuild the tree under us
    switch (event.type) {
        case Event::Type::mouseMoved: updatePointer(event.location); return EventDisposition::ignored;
        case Event::Type::mouseExited: updatePointer(std::nullopt); return EventDisposition::ignored;
        case Event::Type::leftMouseDown:
            if (event.modifierFlags & Event::control) return secondaryClick(event);
            return mouseDown(event);
        case Event::Type::leftMouseDragged: return mouseDragged(event);
        case Event::Type::leftMouseUp: return mouseUp(event);
        case Event::Type::rightMouseDown: return secondaryClick(event);
        case Event::Type::rightMouseUp: return EventDisposition::ignored;
        case Event::Type::scrollWheel: return scroll(event);
        case Event::Type::keyDown: return keyDown(event);
        case Event::Type::insertText: return fieldEditor_->insertText(event);
        case Event::Type::setMarkedText: return fieldEditor_->setMarkedText(event);
    }
    return EventDisposition::ignored;
}

void HostingView::popUpMenu(std::vector<MenuItem> items, const Rect& anchor) {
    hideTooltip();
    helpPath_.clear();
    press_.reset();
    menu_ = std::make_unique<PopUpMenu>(std::move(items), anchor, size_);
    display();
}

void HostingView::runModal(Alert alert) {
    if (alert_) {
        pendingAlerts_.push_back(std::move(alert));
        return;
    }
    hideTooltip();
    helpPath_.clear();
    press_.reset();
    menu_.reset();
    alert_ = std::make_unique<AlertPanel>(std::move(alert), size_);
    display();
}

EventDisposition HostingView::alertEvent(const Event& e) {
    const auto code = alert_->handle(e);
    if (!code) return EventDisposition::handled;
    auto completion = alert_->alert().completion;
    alert_.reset();
    if (!pendingAlerts_.empty()) {
        Alert next = std::move(pendingAlerts_.front());
        pendingAlerts_.erase(pendingAlerts_.begin());
        alert_ = std::make_unique<AlertPanel>(std::move(next), size_);
    }
    display();
    if (completion) completion(*code);
    return EventDisposition::handled;
}

void HostingView::closeMenu() {
    if (!menu_) return;
    menu_.reset();
    display();
}

EventDisposition HostingView::menuEvent(const Event& e) {
    PopUpMenu::Outcome outcome = menu_->handle(e);
    if (outcome.close) {
        menu_.reset();
        // The pointer may rest over something else now.
        if (e.isMouse()) updatePointer(e.location);
    }
    display();
    if (outcome.action) outcome.action();
    return EventDisposition::handled;
}

void HostingView::updateCursor(const std::vector<const View*>& chain, std::optional<Point> p) {
    Cursor cursor = Cursor::arrow;
    if (p) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto source = dynamic_cast<const CursorSource*>(*it);
            if (!source) continue;
            if (auto c = source->cursorAt(*p)) {
                cursor = *c;
                break;
            }
        }
    }
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (onCursor_) onCursor_(cursor);
}

void HostingView::updatePointer(std::optional<Point> p) {
    pointer_ = p;
    std::vector<const View*> chain;
    if (p && root_) root_->collectAt(*p, chain);
    updateCursor(chain, p);
    std::set<std::string> now, tracking;
    for (const View* v : chain) {
        if (dynamic_cast<const HoverView*>(v)) now.insert(v->treePath());
        if (dynamic_cast<const PointerTrackingView*>(v)) tracking.insert(v->treePath());
    }
    const HelpView* help = deepest<HelpView>(chain);
    const std::string helpPath = help ? help->treePath() : std::string();
    std::vector<std::pair<std::string, bool>> changes;
    for (const auto& path : hovered_)
        if (!now.count(path)) changes.emplace_back(path, false);
    for (const auto& path : now)
        if (!hovered_.count(path)) changes.emplace_back(path, true);
    hovered_ = std::move(now);
    if (helpPath != helpPath_) {
        hideTooltip();
        helpPath_ = helpPath;
        if (help) {
            const std::string text = help->text();
            const Point at = *p;
            tooltipTimer_ = MainLoop::main().postAfter(kTooltipDelay, [this, text, at] {
                tooltip_ = Tooltip{text, at};
                display();
            });
        }
    }
    std::vector<std::string> left;
    for (const auto& path : tracked_)
        if (!tracking.count(path)) left.push_back(path);
    tracked_ = tracking;
    // Actions may rebuild the tree: look each view up again before telling it.
    for (const auto& [path, inside] : changes)
        if (auto v = dynamic_cast<const HoverView*>(viewAt(path))) v->hover(inside);
    for (const auto& path : left)
        if (auto v = dynamic_cast<const PointerTrackingView*>(viewAt(path))) v->track(std::nullopt);
    for (const auto& path : tracking)
        if (auto v = dynamic_cast<const PointerTrackingView*>(viewAt(path))) v->track(p);
}

void HostingView::hideTooltip() {
    tooltipTimer_.cancel();
    if (tooltip_) {
        tooltip_.reset();
        display();
    }
}

EventDisposition HostingView::mouseDown(const Event& e) {
    hideTooltip();
    helpPath_.clear();
    press_.reset();
    const View* hit = root_->hitTest(e.location);
    const bool hadSelection = textSelection_->hasSelection();
    textSelection_->clear();
    if (auto field = dynamic_cast<const TextFieldView*>(hit)) {
        fieldEditor_->press(*field, e);
        press_ = Press{{}, {}, hit->treePath(), e.location, false};
        layout();
        return EventDisposition::handled;
    }
    std::vector<const View*> chain;
    root_->collectAt(e.location, chain);
    const View* group = deepest<SelectionGroupView>(chain);
    if (textSelection_->begin(hit, group, e.location)) {
        press_ = Press{{}, {}, {}, e.location, true};
        layout();
        return EventDisposition::handled;
    }
    if (hadSelection) layout();
    if (!hit) return EventDisposition::windowDrag;
    if (dynamic_cast<const DragView*>(hit)) {
        press_ = Press{{}, hit->treePath(), {}, e.location, false};
        return EventDisposition::handled;
    }
    press_ = Press{hit->treePath(), {}, {}, e.location, false};
    return EventDisposition::handled;
}

EventDisposition HostingView::mouseDragged(const Event& e) {
    if (!press_) return EventDisposition::ignored;
    if (!press_->fieldPath.empty()) {
        fieldEditor_->dragTo(press_->fieldPath, e.location);
        return EventDisposition::handled;
    }
    if (press_->selecting && textSelection_->hasSelection()) {
        textSelection_->extendTo(e.location);
        layout();
        return EventDisposition::handled;
    }
    if (!press_->dragPath.empty()) {
        if (auto d = dynamic_cast<const DragView*>(viewAt(press_->dragPath))) d->changed({press_->start, e.location});
        return EventDisposition::handled;
    }
    return EventDisposition::handled;
}

EventDisposition HostingView::mouseUp(const Event& e) {
    if (!press_) return EventDisposition::ignored;
    const Press press = *press_;
    press_.reset();
    if (press.selecting) {
        // A click that did not move may act on the text under it (a link).
        const double dx = e.location.x - press.start.x, dy = e.location.y - press.start.y;
        if (dx * dx + dy * dy <= kClickSlop * kClickSlop) textSelection_->tapAt(e.location);
        return EventDisposition::handled;
    }
    if (!press.dragPath.empty()) {
        if (auto d = dynamic_cast<const DragView*>(viewAt(press.dragPath))) d->ended({press.start, e.location});
        return EventDisposition::handled;
    }
    if (!press.tapPath.empty()) {
        // A button acts when the press also ends on it.
        const View* hit = root_->hitTest(e.location);
        if (hit && hit->treePath() == press.tapPath) {
            if (auto t = dynamic_cast<const SelectableText*>(hit))
                t->tapAt(e.location);
            else
                hit->performTap();
        }
    }
    return EventDisposition::handled;
}

EventDisposition HostingView::secondaryClick(const Event& e) {
    hideTooltip();
    std::vector<const View*> chain;
    root_->collectAt(e.location, chain);
    if (auto v = deepest<SecondaryClickView>(chain)) {
        v->click(e.location);
        return EventDisposition::handled;
    }
    return EventDisposition::ignored;
}

EventDisposition HostingView::scroll(const Event& e) {
    hideTooltip();
    std::vector<const View*> chain;
    root_->collectAt(e.location, chain);
    const double delta = e.scrollingDeltaY * (e.hasPreciseScrollingDeltas ? 1.0 : ScrollView::kLineHeight);
    if (delta == 0) return EventDisposition::ignored;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto s = dynamic_cast<const ScrollView*>(*it);
        if (!s) continue;
        const double target = std::clamp(s->offset() - delta, 0.0, s->maxOffset());
        if (target == s->offset()) continue;
        viewState<double>(s->offsetKey()) = target;
        layout();
        // Something else lies under the pointer now.
        if (pointer_) updatePointer(pointer_);
        return EventDisposition::handled;
    }
    return EventDisposition::ignored;
}

EventDisposition HostingView::keyDown(const Event& e) {
    if (const TextFieldView* field = fieldEditor_->focusedField()) {
        if (fieldEditor_->fieldKey(e, *field) == EventDisposition::handled) return EventDisposition::handled;
    } else if (e.keyCode == keyCode::tab && !(e.modifierFlags & (Event::control | Event::command | Event::option))) {
        fieldEditor_->moveFocus(e.modifierFlags & Event::shift ? -1 : 1);
        if (fieldEditor_->editing()) return EventDisposition::handled;
    }
    for (const View* v : root_->findAll("keyboardShortcut")) {
        auto shortcut = static_cast<const KeyboardShortcutView*>(v);
        if (shortcut->matches(e)) {
            shortcut->perform();
            return EventDisposition::handled;
        }
    }
    const bool copy = (e.modifierFlags & (Event::control | Event::command)) &&
                      (e.keyCode == kKeyCodeC || e.characters == "c" || e.characters == "C");
    if (copy && textSelection_->hasSelection()) {
        const std::string text = selectedText();
        if (text.empty()) return EventDisposition::ignored;
        Pasteboard::general().clearContents();
        Pasteboard::general().setString(text);
        return EventDisposition::handled;
    }
    return EventDisposition::ignored;
}

const std::optional<FieldEditing>& HostingView::fieldEditing() const { return fieldEditor_->editing(); }

FieldEditing* HostingView::editingFor(const std::string& path) { return fieldEditor_->editingFor(path); }

void HostingView::focusField(const std::optional<std::string>& path) { fieldEditor_->focusField(path); }

std::optional<Rect> HostingView::caretRect() const { return fieldEditor_->caretRect(); }

std::optional<std::pair<std::size_t, std::size_t>> HostingView::selectionIn(const std::string& path) const {
    return textSelection_->selectionIn(path);
}

std::string HostingView::selectedText() const { return textSelection_->selectedText(); }

nlohmann::json HostingView::layoutDump() const {
    nlohmann::json j = {{"size", {{"width", detail::round3(size_.width)}, {"height", detail::round3(size_.height)}}}};
    if (root_) j["root"] = root_->dump();
    if (tooltip_) j["tooltip"] = tooltip_->text;
    if (menu_) j["menu"] = menu_->dump();
    if (alert_) j["alert"] = alert_->dump();
    return j;
}

}  // namespace sivo::ui
