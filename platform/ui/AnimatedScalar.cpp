#include "platform/ui/AnimatedScalar.h"

#include <nlohmann/json.hpp>

namespace sivo::ui {

AnimatedScalar::AnimatedScalar(Animated value, Content content) : value_(value), content_(std::move(content)) {}

void AnimatedScalar::build(LayoutPass& pass) {
    const double v = pass.resolve(path_, "value", value_);
    if (built_ && v == current_) return;
    current_ = v;
    built_ = true;
    children_.clear();
    ViewPtr content = content_ ? content_(v) : nullptr;
    if (!content) return;
    children_.push_back(content);
    assignChildPath(*content, path_ + "/" + (content->identity().empty() ? "0" : "#" + content->identity()));
}

Size AnimatedScalar::measure(const Proposal& p, LayoutPass& pass) {
    build(pass);
    return children_.empty() ? Size{} : children_.front()->measure(p, pass);
}

void AnimatedScalar::place(const Rect& frame, LayoutPass& pass) {
    build(pass);
    frame_ = frame;
    if (!children_.empty()) children_.front()->place(frame, pass);
}

std::optional<double> AnimatedScalar::firstBaseline(Size size, LayoutPass& pass) {
    build(pass);
    return children_.empty() ? std::nullopt : children_.front()->firstBaseline(size, pass);
}

void AnimatedScalar::describe(nlohmann::json& j) const { j["value"] = detail::round3(current_); }

ViewPtr animatedScalar(Animated value, AnimatedScalar::Content content) {
    return std::make_shared<AnimatedScalar>(value, std::move(content));
}

}  // namespace sivo::ui
