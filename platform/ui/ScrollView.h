#pragma once

#include <functional>
#include <map>

#include "platform/ui/View.h"

namespace sivo::ui {

// A vertical scroll view: shows its content (as tall as it likes, as wide as the
// view) through its frame, clipped, moved by the wheel and the touchpad, with a
// scroll indicator at the trailing edge while the content is taller than the frame.
// The offset lives in the hosting view by tree position, so it survives rebuilds.
class ScrollView final : public View {
public:
    explicit ScrollView(ViewPtr content, bool showsIndicators = true);
    const char* kind() const override { return "scroll"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    void draw(Canvas& canvas) const override;
    const View* hitTest(Point p) const override;
    void collectAt(Point p, std::vector<const View*>& chain) const override;

    double offset() const { return offset_; }
    double contentHeight() const { return contentHeight_; }
    double maxOffset() const;
    // The key of the offset in the hosting view's state.
    std::string offsetKey() const { return path_ + ".scrollOffset"; }
    // Points one wheel line moves the content.
    static constexpr double kLineHeight = 24;

protected:
    void describe(nlohmann::json& j) const override;

private:
    bool showsIndicators_;
    double offset_ = 0;
    double contentHeight_ = 0;
};

// A column that makes its rows only when they come into a scroll view's viewport.
// Rows not yet made count with the mean height of those already measured (kept in
// the hosting view between layouts). With `keepsMadeRows`, a row once made stays
// in the column when it leaves the viewport (a selection across rows needs them).
class LazyVStackView final : public View {
public:
    using RowBuilder = std::function<ViewPtr(int index)>;
    LazyVStackView(int count, RowBuilder builder, HAlign alignment, double spacing, bool keepsMadeRows = false);
    const char* kind() const override { return "lazyVStack"; }
    Size measure(const Proposal& p, LayoutPass& pass) override;
    void place(const Rect& frame, LayoutPass& pass) override;
    int count() const { return count_; }
    // Indices of the rows made so far.
    std::vector<int> builtRows() const;

protected:
    void describe(nlohmann::json& j) const override;

    // The measured heights by row (-1: not yet), with their running sum, so that
    // measuring a long column costs the same as a short one.
    struct RowHeights {
        std::vector<double> heights;
        double knownSum = 0;
        int known = 0;
        void set(std::size_t index, double height);
    };

private:
    RowHeights& heights(LayoutPass& pass);
    double estimate(const RowHeights& heights, double width, LayoutPass& pass);
    ViewPtr row(int index);
    int count_;
    RowBuilder builder_;
    HAlign alignment_;
    double spacing_;
    bool keepsMadeRows_;
    std::map<int, ViewPtr> built_;
    RowHeights localHeights_;
};

ViewPtr scrollView(ViewPtr content, bool showsIndicators = true);
ViewPtr lazyVStack(int count, LazyVStackView::RowBuilder builder, HAlign alignment = HAlign::leading,
                   double spacing = 0, bool keepsMadeRows = false);

}  // namespace sivo::ui
