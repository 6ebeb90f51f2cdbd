// The events that pages send and the reply to each.
#include <json/json.h>

#include <algorithm>

#include "core/base/FailureLog.h"
#include "core/base/StringHelpers.h"
#include "server/GlimmoraServer.h"
#include "server/GlimmoraServerHandler.h"
#include "server/PageInput.h"
#include "server/PageMessages.h"

// Each of these texts is returned by a handler to Dispatch, and OnUtf8Text wraps it with
// PageMessages::Reply; a handler that has nothing to report returns an empty string instead.
const char* const CGlimmoraServer::kNoBase = "No base given";
const char* const CGlimmoraServer::kNoProtocol = "No protocol given";
const char* const CGlimmoraServer::kCancelled = "Cancelled";
const char* const CGlimmoraServer::kNotConnected = "Not connected to server properly";
const char* const CGlimmoraServer::kCannotEdit =
    "Unable to open the css file for editing, ensure you have an editor associated with the css file "
    "extension "
    "and the file exists";
// Dispatch returns this for any event name it does not match, including a missing "event" member.
const char* const CGlimmoraServer::kUnknownAction = "Unknown action";
const char* const CGlimmoraServer::kWrongOrigin = "The page may not act for this site";
const char* const CGlimmoraServer::kBadSheetList = "Invalid style sheet list";

namespace {

// Builds the label used in log texts; for example, connection 7 gives "page 7".
std::string Page(int connectionId) {
    return "page " + std::to_string(connectionId);
}

}  // namespace

// Converts the wide text with base::WideToAnsi and hands it to OnUtf8Text, so it follows the same
// rules.
bool CGlimmoraServer::OnText(int connectionId, std::string& reply, std::wstring text) {
    return OnUtf8Text(connectionId, reply, base::WideToAnsi(text));
}

// Returns true on every path. The reply holds the wrapped Dispatch result, or stays empty when the
// text does not parse or a std::exception is thrown anywhere in dispatch or wrapping.
bool CGlimmoraServer::OnUtf8Text(int connectionId, std::string& reply, std::string text) {
    // Nothing a page sends may end its connection: text that is no message gets an empty reply.
    reply.clear();
    try {
        Json::Value root;
        // The raw text is logged as the detail of a parse failure.
        if (!PageInput::Parse(text, root)) {
            m_pageLog.Failure(connectionId, "no message",
                              "a message of " + Page(connectionId) + " is no message", text);
            return true;
        }
        reply = PageMessages::Reply(Dispatch(connectionId, root));
    } catch (const std::exception& e) {
        m_pageLog.Failure(connectionId, "failed", "a message of " + Page(connectionId) + " failed", e.what());
        reply.clear();
    }
    return true;
}

// Reads "event" and "context" through PageInput and compares the event text exactly, so "Connect"
// counts as unknown. "connect" and "manage" share one handler, and HandleEdit takes its arguments
// in the opposite order.
std::string CGlimmoraServer::Dispatch(int connectionId, const Json::Value& root) {
    const std::string event = PageInput::Text(PageInput::Member(root, "event"));
    const Json::Value& context = PageInput::Member(root, "context");
    if (event == "connect" || event == "manage")
        return HandleConnect(connectionId, context);
    if (event == "edit")
        return HandleEdit(context, connectionId);
    if (event == "configure_connection")
        return HandleConfigureConnection(connectionId);
    if (event == "apply_filter")
        return HandleApplyFilter(connectionId, context);
    if (event == "create_rule")
        return HandleCreateRule(connectionId, context);
    if (event == "close")
        return HandleClose(connectionId);
    m_pageLog.Failure(connectionId, "unknown event", "unknown event from " + Page(connectionId), event);
    return kUnknownAction;
}

// Checks run in this order: base, protocol, origin, sheet list. Only a missing protocol or a wrong
// origin also sends kDisconnect to the page. A missing base or a refused sheet list only returns
// its text.
std::string CGlimmoraServer::HandleConnect(int connectionId, const Json::Value& context) {
    const std::string siteBase = PageInput::SiteBase(context);
    if (siteBase.empty())
        return kNoBase;
    const std::string protocol = PageInput::SiteProtocol(context);
    if (protocol.empty()) {
        SendCode(connectionId, PageCode::kDisconnect);
        return kNoProtocol;
    }
    const std::string origin = m_webSocket.GetOrigin(connectionId);
    if (!PageInput::OriginMatchesSite(origin, siteBase, protocol)) {
        m_pageLog.Failure(connectionId, "origin",
                          Page(connectionId) + " may not act for " + protocol + "://" + siteBase,
                          "its origin is " + origin);
        SendCode(connectionId, PageCode::kDisconnect);
        return kWrongOrigin;
    }
    std::vector<std::string> paths;
    if (!PageInput::CollectSheets(PageInput::Member(context, "css"), paths)) {
        m_pageLog.Failure(connectionId, "sheets",
                          "the style sheets of " + Page(connectionId) + " were refused",
                          "a path that may not be used, or too many");
        return kBadSheetList;
    }

    // A session removed between the lookup and its lock is looked up (or made) again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SessionRef session = FindOrCreateSession(siteBase, protocol, connectionId);
        if (!session)
            break;
        ServerInfo::Use use(*session);
        // The use is taken before this check, so a session that left m_sessions in between is
        // dropped and looked up again.
        if (!m_sessions.Contains(session.get()))
            continue;
        session->AddClient(connectionId);
        // The record is filled before it is queued, so the worker never sees it half-made.
        PendingConnect record(connectionId, session->id);
        // The session's file list is rebuilt from this page's paths alone, with repeats removed by
        // AddUniqueString.
        use->files.clear();
        for (const std::string& path : paths) {
            record.AddFile(path);
            AddUniqueString(use->files, path);
        }
        m_pending.Push(std::move(record));
        // The pass follows the protocol: "smb" gives kSmbConnect, "file" gives kFileConnect, and
        // any other protocol gives kRemoteConnect. It is signalled after Push, so the worker finds
        // the record.
        SignalEvent(PassEvent(protocol == "smb"    ? WorkerPass::kSmbConnect
                              : protocol == "file" ? WorkerPass::kFileConnect
                                                   : WorkerPass::kRemoteConnect));
        NotifyClientJoined(session.get(), connectionId);
        return "";
    }
    SendCode(connectionId, PageCode::kDisconnect);
    return kCancelled;
}

// An edit needs the connection to belong to a session and a token from m_editRate for that
// connection. A dropped edit returns an empty reply, so the page gets no error text.
std::string CGlimmoraServer::HandleEdit(const Json::Value& context, int connectionId) {
    const std::string file = PageInput::Text(PageInput::Member(context, "file"));
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return kNotConnected;
    // Each edit starts a program: a page gets them at the rate a person asks.
    if (!m_editRate.Take(connectionId)) {
        m_pageLog.Failure(connectionId, "edit rate", "edits asked by " + Page(connectionId) + " were dropped",
                          "they came faster than a person asks");
        return "";
    }
    return OpenFileInEditor(session.get(), file.c_str()) ? "" : kCannotEdit;
}

// Returns an empty reply in every case. Only when the user answers the connection-type question
// does every client of the session, the asker included, get kReconnect.
std::string CGlimmoraServer::HandleConfigureConnection(int connectionId) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    // The question waits without any lock.
    const std::optional<ConnectionRecord> existing = m_connections.FindConnection(session->base);
    if (!m_questions.AskConnectionType(session->base, existing, connectionId))
        return "";
    for (int id : session->Clients())
        SendCode(id, PageCode::kReconnect);
    return "";
}

// The session's use is held while the handlers run, so they are called under it. The filter text
// stays valid only for the duration of each call.
std::string CGlimmoraServer::HandleApplyFilter(int connectionId, const Json::Value& context) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    ServerInfo::Use use(*session);
    const std::string text = PageInput::Text(PageInput::Member(context, "filter"));
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnApplyFilter(session.get(), text.c_str()); });
    return "";
}

// The rule text is first cut by CutToSelectorList; the handlers are then notified under the
// session's use, as for filters.
std::string CGlimmoraServer::HandleCreateRule(int connectionId, const Json::Value& context) {
    SessionRef session = FindSessionOfClient(connectionId);
    if (!session)
        return "";
    ServerInfo::Use use(*session);
    const std::string text =
        PageInput::CutToSelectorList(PageInput::Text(PageInput::Member(context, "rule")));
    NotifyHandlers([&](CGlimmoraServerHandler* h) { h->OnCreateRule(session.get(), text.c_str()); });
    return "";
}

std::string CGlimmoraServer::HandleClose(int connectionId) {
    // Status 1000 is the WebSocket normal closure code.
    m_webSocket.Close(connectionId, 1000, std::string("Requested shutdown"));
    return "";
}

// A linear, exact byte comparison: "a.css" and "A.css" are both kept. A repeat returns false and
// leaves the list unchanged.
bool CGlimmoraServer::AddUniqueString(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) != list.end())
        return false;
    list.push_back(text);
    return true;
}
