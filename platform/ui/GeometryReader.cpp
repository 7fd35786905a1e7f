#include "platform/ui/GeometryReader.h"

namespace sivo::ui {

GeometryReader::GeometryReader(Builder builder) : builder_(std::move(builder)) {}

Size GeometryReader::measure(const Proposal& p, LayoutPass&) { return {p.width.value_or(0), p.height.value_or(0)}; }

void GeometryReader::place(const Rect& frame, LayoutPass& pass) {
    frame_ = frame;
    children_.clear();
    ViewPtr content = builder_ ? builder_(frame.size) : nullptr;
    if (!content) return;
    children_.push_back(content);
    assignChildPath(*content, path_ + "/" + (content->identity().empty() ? "0" : "#" + content->identity()));
    const Size s = content->measure({frame.width(), frame.height()}, pass);
    content->place(aligned(Alignment::topLeading(), frame, s), pass);
}

ViewPtr geometryReader(GeometryReader::Builder builder) { return std::make_shared<GeometryReader>(std::move(builder)); }

}  // namespace sivo::ui
