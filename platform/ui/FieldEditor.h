#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/base/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/TextField.h"

namespace sivo::ui {

class HostingView;
enum class EventDisposition;

// Edits the text field of a window that has the keyboard focus: where its caret,
// selection and composition stand, the keys and the input method's text that
// change it, and the focus moving between the window's fields.
class FieldEditor {
public:
    explicit FieldEditor(HostingView& host) : host_(host) {}

    const std::optional<FieldEditing>& editing() const { return editing_; }
    // The editing state of the field at `path`, when that field has the focus.
    FieldEditing* editingFor(const std::string& path) {
        return editing_ && editing_->path == path ? &*editing_ : nullptr;
    }
    // The focused field in the current tree; drops the focus when it has gone.
    const TextFieldView* focusedField();
    // Gives the focus to the field at `path` with the caret at its end (nothing: no
    // field has it).
    void focusField(const std::optional<std::string>& path);
    void moveFocus(int step);
    // Where the focused field's caret is (window coordinates).
    std::optional<Rect> caretRect() const;

    // A press on `field`: focuses it and puts the caret (and with shift the end of the
    // selection) under the pointer; a double click selects the whole text.
    void press(const TextFieldView& field, const Event& e);
    // A drag begun on the field at `fieldPath`: the caret follows the pointer.
    void dragTo(const std::string& fieldPath, Point location);

    EventDisposition fieldKey(const Event& e, const TextFieldView& field);
    EventDisposition insertText(const Event& e);
    EventDisposition setMarkedText(const Event& e);

private:
    // Replaces the bytes [from, to) of the focused field's text and puts the caret
    // after the replacement.
    void replaceInField(const TextFieldView& field, std::size_t from, std::size_t to, const std::string& with);

    HostingView& host_;
    std::optional<FieldEditing> editing_;
};

}  // namespace sivo::ui
