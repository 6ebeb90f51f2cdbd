/*
 * Prints the grid's rows as compact text and checks the row tree against the parsed document it
 * shows. Dump writes one row's hidden and disabled marks and its kind, then its sub-rows in
 * brackets through DumpRows, so the two recurse into each other. CheckGridInvariants checks the
 * selection and the edited row by address, then starts CheckList at the document root with no
 * owner; CheckList walks each row list beside its node's children and descends into rules and
 * comments. GridFixture::Load empties the grid before it frees and reparses the document.
 */
#include "tests/views/GridTestSupport.h"

#include <algorithm>

namespace gridtest {

namespace {

void Dump(const CCSSGridCtrlPropertyBase& row, std::string& out) {
    // The marks go hidden first, so a row that is hidden and disabled prints as "-!".
    if (!row.IsVisible())
        out += '-';
    if (!row.IsEnabled())
        out += '!';
    switch (row.Kind()) {
        case GridRowKind::Rule:
            out += "R(" + row.GetName() + ")";
            break;
        case GridRowKind::Declaration:
            out += "D(" + row.GetName() + "|" + row.GetValue() + ")";
            break;
        case GridRowKind::Comment:
            out += "C(" + row.GetName() + ")";
            break;
        case GridRowKind::SubComment:
            out += "L(" + row.GetName() + ")";
            break;
        case GridRowKind::AddProperty:
            out += "+P";
            break;
        case GridRowKind::AddRule:
            out += "+R";
            break;
    }
    // Brackets appear only for rows that have sub-rows, so a childless rule prints without "[]".
    if (!row.GetSubRows().empty()) {
        out += '[';
        out += DumpRows(row.GetSubRows());
        out += ']';
    }
}

std::string CheckList(const CCSSGridModel& grid, const CCSSGridCtrlPropertyBase* owner,
                      const CCSSGridCtrlPropertyBase::RowList& rows, const css_node_tag* node,
                      const std::string& where) {
    const auto& children = CssChildrenOf(node);
    // A statement («@import url(a.css)») has no placeholder.
    const bool statement = owner && static_cast<const CCSSGridCtrlPropertyStyle*>(owner)->IsStatement();
    // Each child node has one row, plus a trailing placeholder unless the owner is a statement: "a
    // { top: 0 }" gives the rule two sub-rows, D(top|0) and +P.
    if (rows.size() != children.size() + (statement ? 0 : 1))
        return where + ": " + std::to_string(rows.size()) + " rows for " + std::to_string(children.size()) +
               " nodes";
    for (size_t i = 0; i < rows.size(); ++i) {
        const CCSSGridCtrlPropertyBase* row = rows[i].get();
        const std::string at = where + "/" + std::to_string(i);
        if (row->GetParent() != owner)
            return at + ": wrong parent row";
        if (i + 1 == rows.size()) {
            const bool atRule = owner && static_cast<const CCSSGridCtrlPropertyStyle*>(owner)->IsAtRule();
            // The top level (no owner) and at-rules end with an add-rule placeholder, and other
            // rules end with an add-property one, as in "R(@media screen)[R(a)[... +P] +R] +R".
            const GridRowKind wanted = !owner || atRule ? GridRowKind::AddRule : GridRowKind::AddProperty;
            if (row->Kind() != wanted)
                return at + ": wrong or missing placeholder";
            continue;
        }
        if (row->GetCssNode() != children[i])
            return at + ": row does not show child " + std::to_string(i);
        if (children[i]->parent != node)
            return at + ": node's parent is wrong";
        if (row->Kind() == GridRowKind::Rule) {
            std::string problem = CheckList(grid, row, row->GetSubRows(), children[i], at);
            if (!problem.empty())
                return problem;
        } else if (row->Kind() == GridRowKind::Comment) {
            const auto lines = SplitCommentLines(static_cast<const css_comment_tag*>(children[i])->text);
            if (row->GetSubRows().size() + 1 != lines.size())
                return at + ": comment lines do not match";
            for (size_t l = 0; l < row->GetSubRows().size(); ++l) {
                // A null result here means the sub-row is not a comment-line row.
                const auto* sub = dynamic_cast<const CCSSGridCtrlPropertySubComment*>(row->GetSubItem(l));
                if (!sub || sub->GetCssNode() != children[i] || sub->GetLine() != static_cast<int>(l + 1) ||
                    sub->GetParent() != row)
                    return at + ": comment line row " + std::to_string(l) + " is wrong";
            }
        } else if (!row->GetSubRows().empty()) {
            return at + ": a declaration with sub-rows";
        }
    }
    return "";
}

// The row is one of the grid's, found by address only (a row that left the grid may be gone).
bool HoldsRow(const CCSSGridCtrlPropertyBase::RowList& rows, const CCSSGridCtrlPropertyBase* wanted) {
    // Compares addresses only and never dereferences the wanted pointer, searching depth first
    // through every sub-list.
    for (const auto& row : rows)
        if (row.get() == wanted || HoldsRow(row->GetSubRows(), wanted))
            return true;
    return false;
}

}  // namespace

std::string DumpRows(const CCSSGridCtrlPropertyBase::RowList& rows) {
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty())
            out += ' ';
        Dump(*row, out);
    }
    return out;
}

std::string CheckGridInvariants(const CCSSGridModel& grid) {
    if (!grid.GetDocument() || !grid.GetDocument()->root)
        return grid.Tree().Rows().empty() ? "" : "rows without a document";
    if (grid.Edit().Selected() && !HoldsRow(grid.Tree().Rows(), grid.Edit().Selected()))
        return "the selection is no row of the grid";
    if (grid.Edit().EditRow() && !HoldsRow(grid.Tree().Rows(), grid.Edit().EditRow()))
        return "the edited row is no row of the grid";
    return CheckList(grid, nullptr, grid.Tree().Rows(), grid.GetDocument()->root, "top");
}

GridFixture::GridFixture(const std::string& css) {
    Load(css);
}

void GridFixture::Load(const std::string& css) {
    // The grid is emptied before FreeDocument so that no row still points at freed nodes.
    grid.Rebuild(0, "", nullptr);
    document.FreeDocument();
    document.Parse(nullptr, css);
    grid.Rebuild(session, "css/main.css", &document);
    // Previews sent while loading are dropped, so tests see only the calls their own steps cause.
    preview.calls.clear();
    preview.paths.clear();
}

CCSSGridCtrlPropertyBase* GridFixture::At(std::initializer_list<int> indexes) const {
    std::vector<int> path(indexes.begin(), indexes.end());
    // AtPath takes the innermost index first, so At({1, 0}) passes {0, 1}.
    std::reverse(path.begin(), path.end());
    return grid.Tree().AtPath(path);
}

void GridFixture::Type(CCSSGridCtrlPropertyBase* row, const std::string& text) {
    // Editing starts unless this row is already open; when it cannot start, nothing is typed.
    if (grid.Edit().EditRow() != row && !grid.EditItem(row))
        return;
    grid.Edit().SetText(text);
    grid.EndEditItem(true);
}

}  // namespace gridtest
