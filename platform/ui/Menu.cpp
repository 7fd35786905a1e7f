#include "platform/ui/Menu.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/graphics/SymbolArt.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/InteractionViews.h"

namespace sivo::ui {

namespace {

// The platform's virtual key codes the menu answers.
constexpr std::uint16_t kReturn = 36, kEnter = 76, kEscape = 53, kUp = 126, kDown = 125;

constexpr double kTextInset = 14;
constexpr double kImageGap = 6;
constexpr double kMinWidth = 140;
constexpr double kCorner = 7;

Font menuFont() { return Font::system(13); }
Font headerFont() { return Font::system(11, FontWeight::semibold); }

double heightOf(const MenuItem& item) {
    switch (item.kind) {
        case MenuItem::Kind::divider: return PopUpMenu::kDividerHeight;
        case MenuItem::Kind::header: return PopUpMenu::kHeaderHeight;
        case MenuItem::Kind::button: break;
    }
    return PopUpMenu::kItemHeight;
}

Color destructiveColor() { return Color::dynamic({1, 0.231, 0.188, 1}, {1, 0.271, 0.227, 1}); }

}  // namespace

MenuItem MenuItem::button(std::string title, std::function<void()> action, bool destructive) {
    MenuItem item;
    item.title = std::move(title);
    item.action = std::move(action);
    item.destructive = destructive;
    return item;
}

MenuItem MenuItem::divider() {
    MenuItem item;
    item.kind = Kind::divider;
    return item;
}

MenuItem MenuItem::header(std::string title) {
    MenuItem item;
    item.kind = Kind::header;
    item.title = std::move(title);
    return item;
}

PopUpMenu::PopUpMenu(std::vector<MenuItem> items, const Rect& anchor, Size window) : items_(std::move(items)) {
    const bool images = std::any_of(items_.begin(), items_.end(),
                                    [](const MenuItem& item) { return !item.image.empty() || item.icon; });
    textInset_ = kTextInset + (images ? kImageSize + kImageGap : 0);
    double width = kMinWidth, y = kPadding;
    for (const auto& item : items_) {
        tops_.push_back(y);
        if (item.kind == MenuItem::Kind::button)
            width = std::max(width, TextLayout(item.title, menuFont()).size().width + textInset_ + kTextInset);
        if (item.kind == MenuItem::Kind::header)
            width = std::max(width, TextLayout(item.title, headerFont()).size().width + 2 * kTextInset);
        y += heightOf(item);
    }
    const double height = y + kPadding;
    double x = std::min(anchor.minX(), window.width - width - 4);
    double top = anchor.maxY() + 4;
    if (top + height > window.height - 4) top = anchor.minY() - height - 4;
    frame_ = Rect(std::max(4.0, x), std::max(4.0, top), width, height);
}

Rect PopUpMenu::itemRect(std::size_t index) const {
    return Rect(frame_.minX(), frame_.minY() + tops_[index], frame_.width(), heightOf(items_[index]));
}

std::optional<std::size_t> PopUpMenu::buttonAt(Point p) const {
    if (!frame_.contains(p)) return std::nullopt;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].kind == MenuItem::Kind::button && itemRect(i).contains(p)) return i;
    return std::nullopt;
}

void PopUpMenu::step(int direction) {
    const auto n = static_cast<long>(items_.size());
    long i = highlighted_ ? static_cast<long>(*highlighted_) : (direction > 0 ? -1 : n);
    for (long k = 0; k < n; ++k) {
        i += direction;
        if (i < 0 || i >= n) return;
        if (items_[static_cast<std::size_t>(i)].kind == MenuItem::Kind::button) {
            highlighted_ = static_cast<std::size_t>(i);
            return;
        }
    }
}

PopUpMenu::Outcome PopUpMenu::handle(const Event& e) {
    switch (e.type) {
        case Event::Type::mouseMoved:
        case Event::Type::leftMouseDragged: highlighted_ = buttonAt(e.location); return {};
        case Event::Type::mouseExited: highlighted_.reset(); return {};
        case Event::Type::leftMouseDown:
        case Event::Type::rightMouseDown:
            if (!frame_.contains(e.location)) return {true, nullptr};
            return {};
        case Event::Type::leftMouseUp:
            if (auto i = buttonAt(e.location)) return {true, items_[*i].action};
            return {};
        case Event::Type::keyDown:
            if (e.keyCode == kEscape) return {true, nullptr};
            if (e.keyCode == kDown) step(1);
            if (e.keyCode == kUp) step(-1);
            if ((e.keyCode == kReturn || e.keyCode == kEnter) && highlighted_)
                return {true, items_[*highlighted_].action};
            return {};
        default: return {};
    }
}

void PopUpMenu::draw(Canvas& canvas) const {
    const Path panel = Path::roundedRect(frame_, kCorner);
    canvas.drawShadow(panel, Color::black(0.22), 12, {0, 4});
    canvas.fill(panel, Color::dynamic({0.97, 0.97, 0.97, 0.98}, {0.17, 0.17, 0.19, 0.98}));
    canvas.stroke(Path::roundedRect(frame_.insetBy(0.25, 0.25), kCorner),
                  Color::dynamic({0, 0, 0, 0.12}, {1, 1, 1, 0.14}), 0.5);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Rect r = itemRect(i);
        if (items_[i].kind == MenuItem::Kind::divider) {
            canvas.fill(Path::rect(Rect(r.minX() + 10, r.midY() - 0.5, r.width() - 20, 1)),
                        Color::primary().opacity(0.12));
            continue;
        }
        if (items_[i].kind == MenuItem::Kind::header) {
            const TextLayout label(items_[i].title, headerFont());
            canvas.drawText(label, {r.minX() + kTextInset, r.midY() - label.size().height / 2}, Color::secondary());
            continue;
        }
        const bool lit = highlighted_ == i;
        if (lit) canvas.fill(Path::roundedRect(r.insetBy(5, 0), 4), Color::accent());
        const TextLayout label(items_[i].title, menuFont());
        const Color color = lit ? Color::white(1) : items_[i].destructive ? destructiveColor() : Color::primary();
        const Rect imageRect(r.minX() + kTextInset, r.midY() - kImageSize / 2, kImageSize, kImageSize);
        if (!items_[i].image.empty())
            SymbolArt::draw(canvas, items_[i].image, imageRect, color, 0.09);
        else if (items_[i].icon)
            canvas.drawImage(*items_[i].icon, imageRect);
        canvas.drawText(label, {r.minX() + textInset_, r.midY() - label.size().height / 2}, color);
    }
}

nlohmann::json PopUpMenu::dump() const {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : items_) {
        if (item.kind == MenuItem::Kind::divider) {
            items.push_back("-");
        } else if (item.kind == MenuItem::Kind::header) {
            items.push_back("# " + item.title);
        } else {
            std::string row = !item.image.empty() ? "[" + item.image + "] " + item.title
                              : item.icon         ? "[image] " + item.title
                                                  : item.title;
            items.push_back(item.destructive ? row + " (destructive)" : row);
        }
    }
    nlohmann::json j = {{"frame", detail::rectJson(frame_)}, {"items", std::move(items)}};
    if (highlighted_) j["highlighted"] = *highlighted_;
    return j;
}

MenuButtonView::MenuButtonView(ViewPtr label, Items items) : ModifierView(std::move(label)), items_(std::move(items)) {}

void MenuButtonView::place(const Rect& frame, LayoutPass& pass) {
    host_ = pass.host;
    ModifierView::place(frame, pass);
}

const View* MenuButtonView::hitTest(Point p) const { return frame_.contains(p) ? this : nullptr; }

bool MenuButtonView::performTap() const {
    if (!host_ || !items_) return false;
    host_->popUpMenu(items_(), frame_);
    return true;
}

ViewPtr menuButton(ViewPtr label, MenuButtonView::Items items) {
    return std::make_shared<MenuButtonView>(std::move(label), std::move(items));
}

ContextMenuView::ContextMenuView(ViewPtr child, MenuButtonView::Items items)
    : ModifierView(std::move(child)), items_(std::move(items)) {}

void ContextMenuView::place(const Rect& frame, LayoutPass& pass) {
    host_ = pass.host;
    ModifierView::place(frame, pass);
}

bool ContextMenuView::open(Point p) const {
    if (!host_ || !items_) return false;
    auto items = items_();
    if (items.empty()) return false;
    host_->popUpMenu(std::move(items), Rect(p.x, p.y, 0, 0));
    return true;
}

ViewPtr contextMenu(ViewPtr child, MenuButtonView::Items items) {
    auto menu = std::make_shared<ContextMenuView>(std::move(child), std::move(items));
    std::weak_ptr<ContextMenuView> weak = menu;
    return std::make_shared<SecondaryClickView>(menu, [weak](Point p) {
        if (auto m = weak.lock()) m->open(p);
    });
}

}  // namespace sivo::ui
