/*
 * Picks the in-place editor from the row alone: a null row gets Editor::None, a declaration in a
 * document with a catalogue gets the value editor with its property name, and any other row a text
 * editor.
 */
#include "views/model/GridEditorChoice.h"

#include "css/CssNodes.h"
#include "views/model/CCSSGridModel.h"

GridEditorChoice GridEditorChoice::For(const CCSSGridCtrlPropertyBase* row, bool multiLineComment,
                                       bool hasCatalogue) {
    GridEditorChoice choice;
    if (!row)
        return choice;
    choice.multiLine = multiLineComment;
    choice.editable = CCSSGridModel::IsRowEnabled(row) && row->IsAllowEdit();
    choice.boldFont = row->Kind() == GridRowKind::Comment;
    const bool declaration = row->Kind() == GridRowKind::Declaration;
    if (declaration)
        choice.part = static_cast<const CCSSGridCtrlPropertyValue*>(row)->GetEditPart();
    if (!declaration || !hasCatalogue) {
        choice.editor = Editor::Text;
        return choice;
    }
    choice.editor = Editor::Value;
    // Names are offered only while the name part is edited, not while the value is.
    choice.offersPropertyNames = choice.part == CCSSGridCtrlPropertyValue::kName;
    choice.propertyName = static_cast<const css_attribute_tag*>(row->GetCssNode())->name;
    return choice;
}
