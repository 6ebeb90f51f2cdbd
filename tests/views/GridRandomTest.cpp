// Random editing of real style sheets: after every operation the rows follow the document, and
// undoing everything gives back the original text, redoing everything the final one.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/views/GridTestSupport.h"

using gridtest::GridFixture;

namespace {

// Runs seeded random edit sequences over real style sheets read from the source tree's
// node_modules and checks the grid after every step. RandomEditor flattens the row tree, picks one
// row and one of fifteen operations on it, and returns a text that RunRandom keeps for failure
// messages. After each step, posted host work runs, the invariants are checked, the rows are
// compared with a grid rebuilt from the same document, and one undo/redo round trip must leave the
// text unchanged. At the end, undoing everything must give the original text and redoing
// everything the final one.
std::string ReadFixture(const std::string& relative) {
    std::ifstream in(std::string(GLIMMORA_SOURCE_DIR) + "/node_modules/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pre-order, each row before its sub-rows, so a row at any depth can be picked.
void Collect(const CCSSGridCtrlPropertyBase::RowList& rows, std::vector<CCSSGridCtrlPropertyBase*>& out) {
    for (const auto& row : rows) {
        out.push_back(row.get());
        Collect(row->GetSubRows(), out);
    }
}

// The mt19937 is seeded once, so the same seed on the same sheet repeats the same sequence of
// operations.
class RandomEditor {
public:
    RandomEditor(GridFixture& f, unsigned seed) : m_f(f), m_random(seed) {}

    // One random operation; returns what it did.
    std::string Step() {
        std::vector<CCSSGridCtrlPropertyBase*> rows;
        Collect(m_f.grid.Tree().Rows(), rows);
        // The row is picked before the operation, so an operation that does not fit its kind
        // returns a "no ..." text and changes nothing.
        CCSSGridCtrlPropertyBase* row = rows[Pick(rows.size())];
        const std::string where = Where(row);
        CCSSGridModel& grid = m_f.grid;
        // Values 0 to 14: 13 is undo and 14 falls to the default redo; 6 and 7 share one branch,
        // so declaration edits come twice as often as other operations.
        switch (Pick(15)) {
            case 0: {
                const std::string text = Choose({"x{}", "x1 { top: 0; }", "y{}z{color:blue;}", ""});
                // The text goes in at the row's own index in its parent's list; the empty text is
                // among the choices.
                grid.InsertCssText(grid.Tree().IndexOf(row), text, row->GetParent());
                return "insert rules '" + text + "' at " + where;
            }
            case 1: {
                const std::string text = Choose({"p { top: 0; }", "top: 1px; left: 2px", "just words", "a {}",
                                                 "/* c */", "color: red", "q{a:b;}r{}"});
                grid.SetCurSel(row);
                m_f.clipboard.Put(text);
                grid.PasteCss();
                return "paste '" + text + "' at " + where;
            }
            case 2:
                grid.DeleteRow(row);
                return "delete " + where;
            case 3:
                grid.SetCurSel(row);
                grid.DeleteSelected();
                return "delete key on " + where;
            case 4: {
                const bool down = Pick(2) == 0;
                grid.MoveRow(row, down);
                return std::string("move ") + (down ? "down " : "up ") + where;
            }
            case 5:
                grid.SetRowEnabled(row, !CCSSGridModel::IsRowEnabled(row));
                return "toggle " + where;
            case 6:
            case 7: {
                auto* value = dynamic_cast<CCSSGridCtrlPropertyValue*>(row);
                if (!value)
                    return "no declaration at " + where;
                const bool name = Pick(2) == 0;
                if (!(name ? grid.EditNamePart(value) : grid.EditValuePart(value)))
                    return "no edit on " + where;
                const std::string text =
                    name ? Choose({"color", "margin", "", "top"})
                         : Choose({"red", "1px solid #FFF", "0 auto", "url(a.png)", "blue"});
                grid.Edit().SetText(text);
                // One time in three the edit is left by typing the separator of its part, ':' for
                // a name and ';' for a value; otherwise it ends, committed three times in four.
                if (Pick(3) == 0)
                    grid.OnEditEscaped(name ? ':' : ';');
                else
                    grid.EndEditItem(Pick(4) != 0);
                // Called on every path, so each edit step finishes with a committing EndEditItem,
                // whichever way the edit was left above.
                grid.EndEditItem(true);
                return std::string(name ? "name '" : "value '") + text + "' on " + where;
            }
            case 8: {
                const std::string text =
                    Choose({"x1", "p.q", "@media print", "", "h1, h2", "@supports (x:y)"});
                // Only rules, comments and comment lines take a caption; rules get selector texts,
                // the others texts with newlines and tabs.
                if (row->Kind() == GridRowKind::Rule || row->Kind() == GridRowKind::Comment ||
                    row->Kind() == GridRowKind::SubComment) {
                    m_f.Type(row, row->Kind() == GridRowKind::Rule
                                      ? text
                                      : Choose({"note", "two\nlines", "", "a\n\tb"}));
                    return "caption '" + text + "' on " + where;
                }
                return "no caption at " + where;
            }
            case 9: {
                CCSSGridCtrlPropertyBase* parent = row->GetParent();
                // New rows go only into the top-level list (no parent) or into a rule, at the
                // picked row's index.
                if (parent && parent->Kind() != GridRowKind::Rule)
                    return "no list at " + where;
                const int position = grid.Tree().IndexOf(row);
                const int kind = static_cast<int>(Pick(3));
                if (kind == 0)
                    grid.NewRule(parent, position);
                else if (kind == 1)
                    grid.NewProperty(parent, position);
                else
                    grid.NewComment(parent, position);
                const std::string text = Choose({"n1", "", "width"});
                grid.Edit().SetText(text);
                grid.EndEditItem(Pick(5) != 0);
                return "new " + std::to_string(kind) + " '" + text + "' at " + where;
            }
            case 10:
                grid.SetCurSel(row);
                grid.OnShortcut(CCSSGridModel::Shortcut::Cut);
                return "cut " + where;
            case 11:
                grid.CopyRow(row);
                // The paste target comes from the list taken before the copy, so it can be the
                // copied row itself.
                grid.SetCurSel(rows[Pick(rows.size())]);
                grid.PasteCss();
                return "copy " + where + " and paste";
            case 12:
                grid.SetCurSel(row);
                grid.InsertAtSelection();
                grid.Edit().SetText(Choose({"ins", ""}));
                grid.EndEditItem(true);
                return "insert key at " + where;
            case 13:
                grid.Undo();
                return "undo";
            default:
                grid.Redo();
                return "redo";
        }
    }

private:
    // Inclusive bounds, so Pick(3) gives 0, 1 or 2.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
    std::string Choose(std::initializer_list<const char*> texts) {
        return *(texts.begin() + Pick(texts.size()));
    }
    std::string Where(const CCSSGridCtrlPropertyBase* row) const {
        std::string out;
        for (int index : m_f.grid.Tree().PathOf(row))
            out = "/" + std::to_string(index) + out;
        return out;
    }

    GridFixture& m_f;
    std::mt19937 m_random;
};

// Where two texts part, with a little of each around it.
std::string Difference(const std::string& a, const std::string& b) {
    // at ends at the first differing character, or at the shorter length when one text starts the
    // other.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    // Up to 60 characters before the difference and 160 in all from each text: at = 100 shows
    // characters 40 to 199.
    const size_t from = at > 60 ? at - 60 : 0;
    return "at " + std::to_string(at) + ":\n  " + a.substr(from, 160) + "\n  " + b.substr(from, 160);
}

// Runs the operations; false (with the seed and the last operations in the failure) on the first
// broken invariant.
void RunRandom(const std::string& css, unsigned seed, int steps) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GridFixture f(css);
    const std::string original = f.Text();
    RandomEditor editor(f, seed);
    std::vector<std::string> done;
    auto trail = [&] {
        std::string out;
        // Only the last eight operations are listed, each with its index in the whole run.
        for (size_t i = done.size() > 8 ? done.size() - 8 : 0; i < done.size(); ++i)
            out += "\n  " + std::to_string(i) + ": " + done[i];
        return out;
    };
    for (int i = 0; i < steps; ++i) {
        done.push_back(editor.Step());
        // Posted host work runs before the checks, so they see the state after everything the step
        // queued.
        f.host.RunPosted(f.grid);
        const std::string problem = gridtest::CheckGridInvariants(f.grid);
        ASSERT_EQ(problem, "") << "after" << trail();
        GridFixture fresh;
        // A second grid over the same document: rows kept up by edits must match rows built from
        // scratch.
        fresh.grid.Rebuild(fresh.session, "css/main.css", &f.document);
        const std::string rows = f.Dump(), rebuilt = fresh.Dump();
        ASSERT_TRUE(rows == rebuilt) << "rows differ from a rebuild " << Difference(rows, rebuilt)
                                     << "\nafter" << trail();
        // Rebuilding with no document means the fresh grid no longer refers to f's document when
        // it is destroyed at the end of the iteration.
        fresh.grid.Rebuild(0, "", nullptr);
        // A step back and forth leaves the document as it was.
        const std::string text = f.Text();
        // Undo fails when the history holds nothing to undo, and then the round trip is skipped;
        // after a successful undo, redo must succeed.
        if (f.grid.Undo()) {
            ASSERT_EQ(gridtest::CheckGridInvariants(f.grid), "") << "undo after" << trail();
            ASSERT_TRUE(f.grid.Redo());
            ASSERT_TRUE(f.Text() == text)
                << "undo and redo " << Difference(f.Text(), text) << "\nafter" << trail();
        }
    }
    // Undo and redo operations may have left undone steps, so everything is redone first and final
    // is the latest state.
    while (f.grid.Redo()) {
    }
    const std::string final = f.Text();
    int undone = 0;
    while (f.grid.Undo()) {
        ASSERT_EQ(gridtest::CheckGridInvariants(f.grid), "") << "undo " << undone << trail();
        ++undone;
    }
    // ASSERT_TRUE on == instead of ASSERT_EQ, so a failure prints the window from Difference
    // rather than two whole sheets.
    ASSERT_TRUE(f.Text() == original) << "undo all " << Difference(f.Text(), original) << trail();
    while (f.grid.Redo())
        ASSERT_EQ(gridtest::CheckGridInvariants(f.grid), "") << "redo" << trail();
    ASSERT_TRUE(f.Text() == final) << "redo all " << Difference(f.Text(), final) << trail();
}

// Each seed is a test of its own, so that they run side by side.
TEST(GridRandom, NormalizeSheet) {
    const std::string css = ReadFixture("normalize.css/normalize.css");
    // An empty text means the fixture file could not be read.
    ASSERT_FALSE(css.empty());
    RunRandom(css, 1, 200);
}

TEST(GridRandom, NormalizeSheetAnotherSeed) {
    RunRandom(ReadFixture("normalize.css/normalize.css"), 4, 200);
}

TEST(GridRandom, BootstrapRebootSheet) {
    const std::string css = ReadFixture("bootstrap/dist/css/bootstrap-reboot.css");
    ASSERT_FALSE(css.empty());
    RunRandom(css, 1000, 200);
}

TEST(GridRandom, BootstrapRebootSheetAnotherSeed) {
    RunRandom(ReadFixture("bootstrap/dist/css/bootstrap-reboot.css"), 1001, 200);
}

// Seeds that once failed on the normalize sheet stay here.
TEST(GridRandom, SeedWhereANameEditKeptShowingTheName) {
    // A name edit left without taking its text kept showing the name as the value.
    RunRandom(ReadFixture("normalize.css/normalize.css"), 2, 200);
}

// Seeds that once failed are kept as tests of their own, with the same 200 steps as the others.
TEST(GridRandom, SeedWhereANodeInADisabledRuleKeptItsEscapedForm) {
    RunRandom(ReadFixture("normalize.css/normalize.css"), 3, 200);
}

TEST(GridRandom, SeedWhereAnEnableThatChangedNothingWasRedoneAsADisable) {
    RunRandom(ReadFixture("normalize.css/normalize.css"), 15, 200);
}

TEST(GridRandom, SeedWhereACommentReadBackLostItsLineMarks) {
    RunRandom(ReadFixture("normalize.css/normalize.css"), 18, 200);
}

}  // namespace
