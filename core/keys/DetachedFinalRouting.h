#pragma once

namespace sivo {

// Where a voice text goes when it is finalised after its controller lost its
// client: into the client focused now, or onto the clipboard.
struct DetachedFinalRouting {
    enum class Destination { insert, clipboard };
    // What accessibility says of the focused element.
    enum class EditableProbe { editable, notEditable, unavailable };

    static constexpr Destination resolve(bool hasFocusedClient, bool clientComposing, EditableProbe probe,
                                         bool imkReportsCaret) {
        // Inserting into a composition would tangle with the engine's marked text.
        if (!hasFocusedClient || clientComposing) return Destination::clipboard;
        switch (probe) {
            case EditableProbe::editable: return Destination::insert;
            case EditableProbe::notEditable: return Destination::clipboard;
            case EditableProbe::unavailable: break;
        }
        return imkReportsCaret ? Destination::insert : Destination::clipboard;
    }
};

}  // namespace sivo
