// The side effects the grid model needs from its surroundings: the window that shows it, the
// clipboard and the pages of the session. Tests give fakes; the window gives its own.
#pragma once

#include <string>
#include <vector>

#include "css/CssNodes.h"
#include "server/sessions/SessionTypes.h"

class CCSSGridCtrlPropertyBase;

// The window over the grid model.
class IGridHost {
public:
    virtual ~IGridHost() = default;
    // The rows changed their look; redraw when convenient.
    virtual void Invalidate() = 0;
    // Rows were added, removed, shown or hidden: positions and the scroll range change.
    virtual void Layout() = 0;
    // The rows below one row were shown or hidden (it was expanded or collapsed).
    virtual void LayoutRow(const CCSSGridCtrlPropertyBase* row) {
        (void)row;
        Layout();
    }
    // Calls the grid's OnDelayedDelete(row) later, from the event loop, once.
    virtual void PostDelayedDelete(const CCSSGridCtrlPropertyBase* row) = 0;
};

// Narrow (UTF-8) text on the clipboard.
class IGridClipboard {
public:
    virtual ~IGridClipboard() = default;
    virtual bool Open() = 0;
    // False when the clipboard holds no text.
    virtual bool GetText(std::string& text) = 0;
    // Empties the clipboard and puts the text on it.
    virtual bool SetText(const std::string& text) = 0;
    virtual void Close() = 0;
};

// The pages of the grid's session. A session the server no longer lists gets nothing (false).
class IGridPreview {
public:
    virtual ~IGridPreview() = default;
    virtual bool PreviewCss(SessionId session, const std::string& filePath, const css_node_tag* node) = 0;
    // PreviewCss of each node in turn, all nodes of one document that does not change meanwhile.
    virtual bool PreviewCssRules(SessionId session, const std::string& filePath,
                                 const std::vector<const css_node_tag*>& nodes) {
        bool sent = false;
        for (const css_node_tag* node : nodes)
            sent = PreviewCss(session, filePath, node) || sent;
        return sent;
    }
    virtual bool CssRemove(SessionId session, const std::string& filePath, const css_node_tag* node) = 0;
    // PreviewCss of a declaration being typed (typed.node): the pages are shown typed.standIn, a
    // detached copy with the typed name or value, in its place (the declaration as it stands when
    // null); the document is not changed. Its rules are as they were at the previous call.
    virtual bool PreviewTyping(SessionId session, const std::string& filePath, const CssStandIn& typed) {
        return PreviewCss(session, filePath, typed.Read(typed.node));
    }
    // The grid shows another document, or the same one read anew.
    virtual void DocumentReplaced() {}
};
