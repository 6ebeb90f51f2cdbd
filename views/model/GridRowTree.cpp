#include "views/model/GridRowTree.h"

#include <cctype>

#include "core/base/StringHelpers.h"
#include "css/CssWriter.h"

namespace {

bool IsFilterSeparator(char c) {
    return c == '-' || c == '.' || c == '#' || c == ':' || c == '[';
}

bool IsFilterBlank(char c) {
    return IsCssBlank(c);
}

char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

// ---- building ----

GridRowTree::Row::RowList GridRowTree::Begin(css_rule_tag* root) {
    Row::RowList old = std::move(m_rows);
    m_rows.clear();
    m_builtRows.clear();
    m_filtering = false;
    m_terms.clear();
    // Rows waiting for their destruction belong to the old document: drop them without a look.
    m_pending.clear();
    m_colours.clear();
    m_colours.reserve(32);
    m_colourKeys.clear();
    m_root = root;
    m_building = root != nullptr;
    m_buildNext = 0;
    return old;
}

bool GridRowTree::ContinueBuild(size_t budget) {
    if (!m_building)
        return true;
    const size_t start = m_work.rowsBuilt;
    const auto& nodes = m_root->children;
    while (m_buildNext < nodes.size() && m_work.rowsBuilt - start < budget) {
        if (std::unique_ptr<Row> row = MakeRow(nodes[m_buildNext]))
            m_builtRows.push_back(std::move(row));
        ++m_buildNext;
    }
    if (m_buildNext < nodes.size())
        return false;
    m_building = false;
    m_rows = std::move(m_builtRows);
    m_builtRows.clear();
    m_rows.push_back(std::make_unique<CCSSGridCtrlPropertyAddRule>());
    return true;
}

std::unique_ptr<GridRowTree::Row> GridRowTree::MakeRow(css_node_tag* node) {
    ++m_work.rowsBuilt;
    switch (node->type) {
        case CSS_NODE_RULE: {
            auto style = std::make_unique<CCSSGridCtrlPropertyStyle>(node);
            CCSSGridCtrlPropertyStyle* raw = style.get();
            const auto& children = static_cast<css_rule_tag*>(node)->children;
            raw->m_subRows.reserve(children.size() + 1);
            for (size_t i = 0; i < children.size(); ++i)
                BuildRowAt(raw, children[i], static_cast<int>(i));
            if (raw->IsAtRule())
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddRule>(), -1);
            else
                InsertRowAt(raw, std::make_unique<CCSSGridCtrlPropertyAddProperty>(), -1);
            return style;
        }
        case CSS_NODE_DECLARATION:
            CollectColours(node);
            return std::make_unique<CCSSGridCtrlPropertyValue>(node);
        case CSS_NODE_COMMENT: {
            auto comment = std::make_unique<CCSSGridCtrlPropertyComment>(node);
            const size_t lines = SplitCommentLines(static_cast<css_comment_tag*>(node)->text).size();
            for (size_t i = 1; i < lines; ++i)
                InsertRowAt(comment.get(),
                            std::make_unique<CCSSGridCtrlPropertySubComment>(node, static_cast<int>(i)), -1);
            return comment;
        }
        default:
            return nullptr;
    }
}

GridRowTree::Row* GridRowTree::BuildRowAt(Row* parent, css_node_tag* node, int position) {
    std::unique_ptr<Row> row = MakeRow(node);
    if (!row)
        return nullptr;
    Row* raw = row.get();
    InsertRowAt(parent, std::move(row), position);
    return raw;
}

void GridRowTree::InsertRowAt(Row* parent, std::unique_ptr<Row> row, int position) {
    Row::RowList& list = MutableListOf(parent);
    row->m_parent = parent;
    if (position < 0 || static_cast<size_t>(position) >= list.size()) {
        list.push_back(std::move(row));
    } else {
        list.insert(list.begin() + position, std::move(row));
        // A filter in slices goes on where it was.
        if (!parent && static_cast<size_t>(position) < m_filterNext)
            ++m_filterNext;
    }
}

std::unique_ptr<GridRowTree::Row> GridRowTree::TakeRow(Row* row) {
    Row::RowList& list = MutableListOf(row->m_parent);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == row) {
            std::unique_ptr<Row> taken = std::move(*it);
            if (!row->m_parent && static_cast<size_t>(it - list.begin()) < m_filterNext)
                --m_filterNext;
            list.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

void GridRowTree::CollectColours(const css_node_tag* node) {
    // Tokens not read yet stay so: only what the window shows reads its tokens.
    static_cast<const css_attribute_tag*>(node)->parts.VisitColours(
        [this](int32_t type, std::string_view text) {
            // Colours are told apart by their lower-cased text; the first spelling is kept.
            if (m_colourKeys.insert(base::ToLowerCopy(std::string(text))).second)
                m_colours.push_back({type, std::string(text)});
        });
}

// ---- places ----

css_rule_tag* GridRowTree::NodeOf(const Row* parent) const {
    if (parent)
        return AsCssRule(parent->GetCssNode());
    return m_root;
}

std::vector<int> GridRowTree::PathOf(const Row* row) const {
    std::vector<int> path;
    for (; row; row = row->m_parent)
        path.push_back(IndexOf(row));
    return path;
}

GridRowTree::Row* GridRowTree::AtPath(const std::vector<int>& path) const {
    const Row::RowList* list = &m_rows;
    Row* row = nullptr;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (*it < 0 || static_cast<size_t>(*it) >= list->size())
            return nullptr;
        row = (*list)[*it].get();
        list = &row->m_subRows;
    }
    return row;
}

int GridRowTree::IndexOf(const Row* row) const {
    const Row::RowList& list = ListOf(row->m_parent);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == row)
            return static_cast<int>(i);
    return -1;
}

// ---- keeping rows in step with their nodes ----

std::unique_ptr<GridRowTree::Row> GridRowTree::FitPlaceholder(CCSSGridCtrlPropertyStyle* row) {
    const bool at = row->IsAtRule();
    Row::RowList& list = row->m_subRows;
    const GridRowKind wanted = at ? GridRowKind::AddRule : GridRowKind::AddProperty;
    std::unique_ptr<Row> dropped;
    if (!list.empty() && list.back()->Kind() == wanted)
        return dropped;
    if (!list.empty() && list.back()->IsPlaceholder()) {
        dropped = std::move(list.back());
        list.pop_back();
    }
    if (at)
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddRule>(), -1);
    else
        InsertRowAt(row, std::make_unique<CCSSGridCtrlPropertyAddProperty>(), -1);
    row->m_expanded = true;
    return dropped;
}

GridRowTree::Row::RowList GridRowTree::FitCommentLines(CCSSGridCtrlPropertyComment* row) {
    const size_t lines = SplitCommentLines(static_cast<css_comment_tag*>(row->m_node)->text).size();
    for (size_t i = 1; i < lines; ++i) {
        if (i - 1 < row->m_subRows.size())
            static_cast<CCSSGridCtrlPropertySubComment*>(row->m_subRows[i - 1].get())
                ->SetLine(static_cast<int>(i));
        else
            InsertRowAt(
                row, std::make_unique<CCSSGridCtrlPropertySubComment>(row->m_node, static_cast<int>(i)), -1);
    }
    Row::RowList dropped;
    while (row->m_subRows.size() + 1 > lines) {
        dropped.push_back(std::move(row->m_subRows.back()));
        row->m_subRows.pop_back();
    }
    return dropped;
}

void GridRowTree::HoldPending(std::unique_ptr<Row> row) {
    row->m_pendingDelete = true;
    m_pending.push_front(std::move(row));
}

void GridRowTree::DropPending(const Row* row) {
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() == row) {
            m_pending.erase(it);
            return;
        }
    }
}

// ---- marks ----

void GridRowTree::ClearModified() {
    ClearRowModified(m_rows);
}

void GridRowTree::ClearRowModified(Row::RowList& rows) {
    for (auto& row : rows) {
        row->m_modified = false;
        ClearRowModified(row->m_subRows);
    }
}

void GridRowTree::ExpandAncestors(Row* row) {
    for (Row* r = row->m_parent; r; r = r->m_parent)
        r->m_expanded = true;
}

// ---- filter ----

void GridRowTree::BeginFilter(const std::string& text) {
    std::string filter = text;
    base::Trim(filter, " \n\r\t\v");
    m_terms.clear();
    if (!filter.empty()) {
        base::ToLower(filter);
        std::vector<std::string> parts;
        base::Split(filter, ",", -1, parts);
        for (std::string& part : parts)
            m_terms.push_back(base::Trim(part, " \n\r\t"));
    }
    m_filtering = true;
    m_filterNext = 0;
}

bool GridRowTree::ContinueFilter(size_t budget) {
    if (!m_filtering)
        return true;
    const size_t start = m_work.rowsShown;
    while (m_filterNext < m_rows.size() && m_work.rowsShown - start < budget) {
        Row* row = m_rows[m_filterNext++].get();
        if (m_terms.empty())
            ShowTree(row, true);
        else
            FilterRow(row, true);
    }
    if (m_filterNext < m_rows.size())
        return false;
    m_filtering = false;
    return true;
}

void GridRowTree::Reveal(Row* row) {
    ShowWithAncestors(row);
    ShowTree(row, true);
    ExpandAncestors(row);
}

void GridRowTree::ShowTree(Row* row, bool visible) {
    ++m_work.rowsShown;
    row->m_visible = visible;
    for (auto& sub : row->m_subRows)
        ShowTree(sub.get(), visible);
}

void GridRowTree::ShowWithAncestors(Row* row) {
    for (; row; row = row->m_parent) {
        ++m_work.rowsShown;
        row->m_visible = true;
    }
}

bool GridRowTree::MatchRow(const Row* row) const {
    if (row->Kind() == GridRowKind::Rule) {
        const auto* rule = static_cast<const css_rule_tag*>(row->GetCssNode());
        for (const std::string& term : m_terms)
            for (const CssString& selector : rule->selectors)
                if (MatchFilterTerm(term, selector))
                    return true;
        return false;
    }
    if (row->Kind() == GridRowKind::Declaration) {
        const auto* declaration = static_cast<const css_attribute_tag*>(row->GetCssNode());
        for (const std::string& term : m_terms) {
            if (MatchFilterTerm(term, declaration->name))
                return true;
            if (term.size() >= 2 && MatchFilterTerm(term, FormatCssValue(declaration)))
                return true;
        }
    }
    return false;
}

void GridRowTree::FilterRows(Row* parent, bool allRows) {
    for (auto& owned : MutableListOf(parent))
        FilterRow(owned.get(), allRows);
}

void GridRowTree::FilterRow(Row* row, bool allRows) {
    if (!allRows && !row->m_visible)
        return;
    ++m_work.rowsShown;
    if (!row->GetCssNode() || row->Kind() == GridRowKind::Comment || row->Kind() == GridRowKind::SubComment) {
        row->m_visible = false;
        FilterRows(row, allRows);
        return;
    }
    if (MatchRow(row)) {
        ShowWithAncestors(row);
        if (row->Kind() == GridRowKind::Rule)
            ShowTree(row, true);
        else
            FilterRows(row, allRows);
    } else {
        row->m_visible = false;
        FilterRows(row, allRows);
    }
}

bool GridRowTree::MatchFilterTerm(const std::string& term, const std::string& text) {
    const size_t tn = term.size(), sn = text.size();
    size_t s = 0;
    while (s < sn && IsFilterBlank(text[s]))
        ++s;
    size_t t = 0, w = 0;
    auto isSepOrBlank = [](char c) { return IsFilterSeparator(c) || IsFilterBlank(c); };
    for (;;) {
        if (t >= tn)
            return true;
        if (s >= sn)
            return false;
        if (Upper(text[s]) == Upper(term[t])) {
            while (t < tn && !IsFilterBlank(term[t]) && s < sn && Upper(text[s]) == Upper(term[t])) {
                ++s;
                ++t;
            }
            const bool wordEnded = t >= tn || IsFilterBlank(term[t]);
            if (!wordEnded) {
                t = w;
                continue;
            }
            if (s >= sn || isSepOrBlank(text[s])) {
                while (t < tn && IsFilterBlank(term[t]))
                    ++t;
                w = t;
                while (s < sn && isSepOrBlank(text[s]))
                    ++s;
                continue;
            }
            // The term word ended inside a text word.
            size_t rest = t;
            while (rest < tn && IsFilterBlank(term[rest]))
                ++rest;
            return rest >= tn && t - w >= 2;
        }
        if (isSepOrBlank(text[s])) {
            while (s < sn && isSepOrBlank(text[s]))
                ++s;
            if (s >= sn)
                return false;
            t = w;
            continue;
        }
        while (s < sn && !isSepOrBlank(text[s]))
            ++s;
        if (s >= sn)
            return false;
        if (text[s] != term[t])
            ++s;
        if (s >= sn)
            return false;
        t = w;
    }
}
