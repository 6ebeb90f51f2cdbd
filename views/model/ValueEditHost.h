// What the value editor needs of the grid that hosts it, and of the colour dialog. The grid
// implements IValueEditHost; the window side implements IColourPicker over the toolkit's dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SortedDocumentColours;
struct CssColorList;

class CCSSEscapeEditModel;

struct ViewPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ViewPoint& other) const { return x == other.x && y == other.y; }
};

struct ViewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class IValueEditHost {
public:
    virtual ~IValueEditHost() = default;
    // An escape character was typed (posted to the grid, which ends or moves the edit).
    virtual void OnEditEscaped(uint32_t character) = 0;
    // The text of editor (the open one, or one being closed) changed: the grid takes it as the
    // edit's text, and previews a declaration's once typing pauses.
    virtual void OnEditTextChanged(const CCSSEscapeEditModel& editor, const std::string& text) = 0;
    // Grid client coordinates.
    virtual int NameColumnWidth() const = 0;
    virtual ViewRect EditedRowRect() const = 0;
    // The colours of the grid's document, sorted for the colour list, read with table.
    virtual std::shared_ptr<const SortedDocumentColours> DocumentColours(
        std::shared_ptr<const CssColorList> table) const = 0;
    // A modal dialog of the editor (the colour dialog) opens or closes: what would end the edit
    // waits meanwhile.
    virtual void OnModalDialog(bool /*shown*/) {}
};

// The colour dialog: the chosen colour (0xFF000000 | blue << 16 | green << 8 | red), or nothing
// when cancelled.
class IColourPicker {
public:
    virtual ~IColourPicker() = default;
    virtual std::optional<uint32_t> PickColour(uint32_t current) = 0;
};
