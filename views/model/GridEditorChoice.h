// Which in-place editor the property grid opens over the edited row, without the window: a
// declaration's editor with its helpers when the document has a property catalogue, else a text
// editor (of several lines for a comment of several); which part of a declaration it edits,
// whether it takes typing, its font and whether it offers the property names.
#pragma once

#include <string>

#include "views/model/CCSSGridCtrlProperty.h"

struct GridEditorChoice {
    enum class Editor { None, Text, Value };

    // row: the edited row or null; multiLineComment: the grid edits a comment of several lines.
    static GridEditorChoice For(const CCSSGridCtrlPropertyBase* row, bool multiLineComment,
                                bool hasCatalogue);

    Editor editor = Editor::None;
    // A declaration's edited part (CCSSGridCtrlPropertyValue::EditPart), else kNone.
    int part = CCSSGridCtrlPropertyValue::kNone;
    bool multiLine = false;
    bool editable = false;
    bool boldFont = false;
    // A declaration's name in its editor: the completion list offers every property name.
    bool offersPropertyNames = false;
    // A declaration's property, for its editor's helpers.
    std::string propertyName;
};
