#include "platform/ui/FieldEditor.h"

#include <algorithm>

#include "platform/base/Text.h"
#include "platform/ipc/Pasteboard.h"
#include "platform/ui/HostingView.h"
#include "platform/ui/KeyCodes.h"

namespace sivo::ui {

namespace {

FieldEditing editingAt(std::string path, std::size_t anchor = 0, std::size_t caret = 0) {
    FieldEditing e;
    e.path = std::move(path);
    e.anchor = anchor;
    e.caret = caret;
    return e;
}

}  // namespace

const TextFieldView* FieldEditor::focusedField() {
    if (!editing_) return nullptr;
    auto field = dynamic_cast<const TextFieldView*>(host_.viewAt(editing_->path));
    if (!field) editing_.reset();
    return field;
}

void FieldEditor::focusField(const std::optional<std::string>& path) {
    editing_.reset();
    if (path) {
        if (auto field = dynamic_cast<const TextFieldView*>(host_.viewAt(*path)))
            editing_ = editingAt(*path, field->text().size(), field->text().size());
    }
    host_.layout();
}

void FieldEditor::moveFocus(int step) {
    const auto fields = host_.rootView()->findAll("textField");
    if (fields.empty()) return;
    int at = -1;
    for (int i = 0; i < int(fields.size()); ++i)
        if (editing_ && fields[i]->treePath() == editing_->path) at = i;
    const int n = int(fields.size());
    const int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    auto field = static_cast<const TextFieldView*>(fields[next]);
    // Tabbing into a field selects its whole text.
    editing_ = editingAt(field->treePath(), 0, field->text().size());
    host_.layout();
}

std::optional<Rect> FieldEditor::caretRect() const {
    if (!editing_) return std::nullopt;
    auto field = dynamic_cast<const TextFieldView*>(host_.viewAt(editing_->path));
    return field ? field->caretRect() : std::nullopt;
}

void FieldEditor::replaceInField(const TextFieldView& field, std::size_t from, std::size_t to,
                                 const std::string& with) {
    std::string value = field.text();
    from = std::min(from, value.size());
    to = std::clamp(to, from, value.size());
    value.replace(from, to - from, with);
    editing_->anchor = editing_->caret = from + with.size();
    field.change(value);
    host_.layout();
}

EventDisposition FieldEditor::fieldKey(const Event& e, const TextFieldView& field) {
    FieldEditing& ed = *editing_;
    const std::string& value = field.text();
    const bool shift = e.modifierFlags & Event::shift;
    const bool command = e.modifierFlags & (Event::control | Event::command);
    const std::string key = text::lowercased(e.characters);
    // While the input method composes, the keys are its own.
    if (!ed.marked.empty()) return EventDisposition::handled;
    const auto bounds = text::graphemeBoundaries(value);
    auto previous = [&](std::size_t i) {
        std::size_t out = 0;
        for (std::size_t b : bounds)
            if (b < i) out = b;
        return out;
    };
    auto next = [&](std::size_t i) {
        for (std::size_t b : bounds)
            if (b > i) return b;
        return value.size();
    };
    auto moveTo = [&](std::size_t i) {
        ed.caret = i;
        if (!shift) ed.anchor = i;
        host_.layout();
        return EventDisposition::handled;
    };
    if (command && !(e.modifierFlags & Event::option)) {
        if (key == "a") {
            ed.anchor = 0, ed.caret = value.size();
            host_.layout();
            return EventDisposition::handled;
        }
        if ((key == "c" || key == "x") && ed.hasSelection()) {
            Pasteboard::general().clearContents();
            Pasteboard::general().setString(value.substr(ed.selectionStart(), ed.selectionEnd() - ed.selectionStart()));
            if (key == "x") replaceInField(field, ed.selectionStart(), ed.selectionEnd(), "");
            return EventDisposition::handled;
        }
        if (key == "c" || key == "x") return EventDisposition::handled;
        if (key == "v") {
            if (auto pasted = Pasteboard::general().string(); pasted && text::isValidUtf8(*pasted))
                replaceInField(field, ed.selectionStart(), ed.selectionEnd(), *pasted);
            return EventDisposition::handled;
        }
        return EventDisposition::ignored;  // the window's shortcuts
    }
    switch (e.keyCode) {
        case keyCode::leftArrow:
            if (ed.hasSelection() && !shift) return moveTo(ed.selectionStart());
            return moveTo(previous(ed.caret));
        case keyCode::rightArrow:
            if (ed.hasSelection() && !shift) return moveTo(ed.selectionEnd());
            return moveTo(next(ed.caret));
        case keyCode::upArrow:
        case keyCode::home: return moveTo(0);
        case keyCode::downArrow:
        case keyCode::end: return moveTo(value.size());
        case keyCode::deleteKey:
            if (ed.hasSelection())
                replaceInField(field, ed.selectionStart(), ed.selectionEnd(), "");
            else if (ed.caret > 0)
                replaceInField(field, previous(ed.caret), ed.caret, "");
            return EventDisposition::handled;
        case keyCode::forwardDelete:
            if (ed.hasSelection())
                replaceInField(field, ed.selectionStart(), ed.selectionEnd(), "");
            else if (ed.caret < value.size())
                replaceInField(field, ed.caret, next(ed.caret), "");
            return EventDisposition::handled;
        case keyCode::tab:
            if (e.modifierFlags & Event::option) break;
            moveFocus(shift ? -1 : 1);
            return EventDisposition::handled;
        case keyCode::returnKey:
        case keyCode::keypadEnter:
        case keyCode::escape: return EventDisposition::ignored;
        default: break;
    }
    // A printable key the input method let through.
    const bool printable = !e.characters.empty() && static_cast<unsigned char>(e.characters[0]) >= 0x20 &&
                           e.characters != "\x7f" && text::isValidUtf8(e.characters);
    if (printable && !(e.modifierFlags & Event::option)) {
        replaceInField(field, ed.selectionStart(), ed.selectionEnd(), e.characters);
        return EventDisposition::handled;
    }
    return EventDisposition::ignored;
}

EventDisposition FieldEditor::insertText(const Event& e) {
    const TextFieldView* field = focusedField();
    if (!field) return EventDisposition::ignored;
    // The commit takes the place of the composition (or of the selection).
    editing_->marked.clear();
    replaceInField(*field, editing_->selectionStart(), editing_->selectionEnd(), e.characters);
    return EventDisposition::handled;
}

EventDisposition FieldEditor::setMarkedText(const Event& e) {
    const TextFieldView* field = focusedField();
    if (!field) return EventDisposition::ignored;
    if (e.characters.empty() && editing_->marked.empty()) return EventDisposition::handled;
    if (!e.characters.empty() && editing_->marked.empty() && editing_->hasSelection())
        replaceInField(*field, editing_->selectionStart(), editing_->selectionEnd(), "");
    editing_->marked = e.characters;
    editing_->anchor = editing_->caret;
    host_.layout();
    return EventDisposition::handled;
}

void FieldEditor::press(const TextFieldView& field, const Event& e) {
    const std::size_t i = field.indexAt(e.location);
    const bool extend = (e.modifierFlags & Event::shift) && editing_ && editing_->path == field.treePath();
    if (!editing_ || editing_->path != field.treePath()) editing_ = editingAt(field.treePath());
    editing_->marked.clear();
    editing_->caret = i;
    if (!extend) editing_->anchor = i;
    if (e.clickCount == 2) editing_->anchor = 0, editing_->caret = field.text().size();
}

void FieldEditor::dragTo(const std::string& fieldPath, Point location) {
    auto field = dynamic_cast<const TextFieldView*>(host_.viewAt(fieldPath));
    if (field && editing_ && editing_->path == fieldPath) {
        editing_->caret = field->indexAt(location);
        host_.layout();
    }
}

}  // namespace sivo::ui
