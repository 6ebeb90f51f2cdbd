// Fakes and checks shared by the grid model's tests: a host that queues posted deletions, a
// clipboard, a preview sink that snapshots what it was asked to send, a clock moved by hand,
// a compact dump of the rows and the grid's invariants.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "css/CCSSParser.h"
#include "css/CssWriter.h"
#include "tests/views/FakeClock.h"
#include "views/model/CCSSGridModel.h"

namespace gridtest {

class FakeHost : public IGridHost {
public:
    void Invalidate() override { ++invalidations; }
    void Layout() override { ++layouts; }
    void PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) override { posted.push_back(row); }
    // Delivers what was posted, as the event loop would.
    void RunPosted(CCSSGridModel& grid) {
        std::vector<const CCSSGridCtrlPropertyBase*> rows;
        rows.swap(posted);
        for (const CCSSGridCtrlPropertyBase* row : rows)
            grid.OnDelayedDelete(row);
    }
    int invalidations = 0;
    int layouts = 0;
    std::vector<const CCSSGridCtrlPropertyBase*> posted;
};

class FakeClipboard : public IGridClipboard {
public:
    bool Open() override {
        if (!opens)
            return false;
        isOpen = true;
        return true;
    }
    bool GetText(std::string& out) override {
        if (!hasText)
            return false;
        out = text;
        return true;
    }
    bool SetText(const std::string& in) override {
        text = in;
        hasText = true;
        return true;
    }
    void Close() override { isOpen = false; }
    void Put(const std::string& in) {
        text = in;
        hasText = true;
    }
    bool opens = true;
    bool hasText = false;
    bool isOpen = false;
    std::string text;
};

// Each call as "preview <node>" or "remove <node>", the node written on one line at call time;
// whileCalled, when set, runs during each call.
class RecordingPreview : public IGridPreview {
public:
    bool PreviewCss(SessionId, const std::string& path, const css_node_tag* node) override {
        if (!listed)
            return false;
        if (whileCalled)
            whileCalled();
        calls.push_back("preview " + Text(node));
        paths.push_back(path);
        return true;
    }
    bool CssRemove(SessionId, const std::string& path, const css_node_tag* node) override {
        if (!listed)
            return false;
        calls.push_back("remove " + Text(node));
        paths.push_back(path);
        return true;
    }
    static std::string Text(const css_node_tag* node) {
        std::string out;
        FormatCssNode(nullptr, node, out);
        return out;
    }
    bool listed = true;
    std::function<void()> whileCalled;
    std::vector<std::string> calls;
    std::vector<std::string> paths;
};

using FakeClock = viewtest::FakeClock;

// R(selectors)[...] rule, D(name|value) declaration, C(line)[L(line)...] comment, +P / +R
// placeholders; '-' before a hidden row, '!' before a disabled one.
std::string DumpRows(const CCSSGridCtrlPropertyBase::RowList& rows);
inline std::string DumpRows(const CCSSGridModel& grid) {
    return DumpRows(grid.Tree().Rows());
}

// "" when every list shows its node's children in order with the right placeholder last, parent
// pointers agree and the selection and the edited row are rows of the grid; otherwise what is wrong.
std::string CheckGridInvariants(const CCSSGridModel& grid);

// The written document.
inline std::string Written(const CCSSParser& document) {
    std::string out;
    document.FormatDocument(out);
    return out;
}

// A grid over a parsed document with every fake; the session is a stand-in that is never sent to.
struct GridFixture {
    explicit GridFixture(const std::string& css = "");
    void Load(const std::string& css);
    CCSSGridCtrlPropertyBase* Row(const std::vector<int>& path) const { return grid.Tree().AtPath(path); }
    // The row at the top-level index, or the sub-row of it given by further indexes (outermost first).
    CCSSGridCtrlPropertyBase* At(std::initializer_list<int> indexes) const;
    std::string Dump() const { return DumpRows(grid); }
    std::string Text() const { return Written(document); }
    // Edits the row's caption (or declaration part) like a user: start, type, Enter.
    void Type(CCSSGridCtrlPropertyBase* row, const std::string& text);

    FakeHost host;
    FakeClipboard clipboard;
    RecordingPreview preview;
    FakeClock clock;
    SessionId session = 1;  // never sent to
    CCSSParser document;
    CCSSGridModel grid{&host, &clipboard, &preview, &clock};
};

}  // namespace gridtest
