/*
 * Answer parses a page's text with PageInput, hands the message to Dispatch, which picks a handler
 * by its "event" member, and wraps the handler's error text in PageMessages::Reply. Handlers reach
 * the server only through the Host callbacks and the session list, pending-connect queue,
 * connection manager, questions and WebSocket server held by reference. Refusals a page causes go
 * to m_pageLog by connection and kind, and edits pass through m_editRate; Forget must be called
 * when a connection ends so both drop its entries.
 */
#include "server/PageEvents.h"

#include <json/json.h>

#include <algorithm>
#include <utility>

#include "server/PageInput.h"
#include "server/PageMessages.h"

const char* const PageEvents::kNoBase = "No base given";
const char* const PageEvents::kNoProtocol = "No protocol given";
const char* const PageEvents::kCancelled = "Cancelled";
const char* const PageEvents::kNotConnected = "Not connected to server properly";
const char* const PageEvents::kCannotEdit =
    "Unable to open the css file for editing, ensure you have an editor associated with the css file "
    "extension "
    "and the file exists";
const char* const PageEvents::kUnknownAction = "Unknown action";
const char* const PageEvents::kWrongOrigin = "The page may not act for this site";
const char* const PageEvents::kBadSheetList = "Invalid style sheet list";

namespace {

// Used in log texts: 12 gives "page 12".
std::string Page(int connectionId) {
    return "page " + std::to_string(connectionId);
}

}  // namespace

PageEvents::PageEvents(SessionList& sessions, PendingConnectQueue& pending,
                       CConnectionTypeManager& connections, SessionQuestions& questions,
                       comm::CWebSocketServer& webSocket, Host host)
    : m_sessions(sessions),
      m_pending(pending),
      m_connections(connections),
      m_questions(questions),
      m_webSocket(webSocket),
      m_host(std::move(host)) {}

std::string PageEvents::Answer(int connectionId, const std::string& text) {
    try {
        Json::Value root;
        // Text that is no message is answered with an empty string, not a Reply object.
        if (!PageInput::Parse(text, root)) {
            m_pageLog.Failure(connectionId, "no message",
                              "a message of " + Page(connectionId) + " is no message", text);
            return "";
        }
        // Reply("") writes {"connected":true}, so every handler's success becomes that answer.
        return PageMessages::Reply(Dispatch(connectionId, root));
    } catch (const std::exception& e) {
        m_pageLog.Failure(connectionId, "failed", "a message of " + Page(connectionId) + " failed", e.what());
        return "";
    }
}

void PageEvents::Forget(int connectionId) {
    m_pageLog.Forget(connectionId);
    m_editRate.Forget(connectionId);
}

std::string PageEvents::Dispatch(int connectionId, const Json::Value& root) {
    // A missing or non-text "event" reads as "", which falls through to kUnknownAction.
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

std::string PageEvents::HandleConnect(int connectionId, const Json::Value& context) {
    const std::string siteBase = PageInput::SiteBase(context);
    // Without a base the page is left connected; a missing protocol, a wrong origin, a cancel or
    // three lost sessions send it kDisconnect.
    if (siteBase.empty())
        return kNoBase;
    const std::string protocol = PageInput::SiteProtocol(context);
    if (protocol.empty()) {
        m_host.sendCode(connectionId, PageCode::kDisconnect);
        return kNoProtocol;
    }
    const std::string origin = m_webSocket.GetOrigin(connectionId);
    // The origin from the connection's handshake is checked against the named site before any
    // session is found or made.
    if (!PageInput::OriginMatchesSite(origin, siteBase, protocol)) {
        m_pageLog.Failure(connectionId, "origin",
                          Page(connectionId) + " may not act for " + protocol + "://" + siteBase,
                          "its origin is " + origin);
        m_host.sendCode(connectionId, PageCode::kDisconnect);
        return kWrongOrigin;
    }
    std::vector<std::string> paths;
    // One path that may not be used, or more than kMaxSheetsPerConnect distinct ones, refuses the
    // whole connect.
    if (!PageInput::CollectSheets(PageInput::Member(context, "css"), paths)) {
        m_pageLog.Failure(connectionId, "sheets",
                          "the style sheets of " + Page(connectionId) + " were refused",
                          "a path that may not be used, or too many");
        return kBadSheetList;
    }

    // A session removed between the lookup and its lock is looked up (or made) again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Null means the user cancelled: the loop ends and the page is disconnected with
        // kCancelled, as after three attempts.
        SessionRef session = m_host.findOrCreateSession(siteBase, protocol, connectionId);
        if (!session)
            break;
        // Use holds the session's lock until return; Contains is checked under it so a session
        // removed meanwhile is not joined.
        ServerInfo::Use use(*session);
        if (!m_sessions.Contains(session.get()))
            continue;
        session->AddClient(connectionId);
        // The record is filled before it is queued, so the worker never sees it half-made.
        PendingConnect record(connectionId, session->id);
        // The session's file list is replaced by this connect's paths, not merged with earlier
        // ones.
        use->files.clear();
        for (const std::string& path : paths) {
            record.AddFile(path);
            AddUniqueString(use->files, path);
        }
        m_pending.Push(std::move(record));
        // The worker pass follows the protocol: "smb", "file", and any other protocol as remote.
        m_host.signal(protocol == "smb"    ? WorkerPass::kSmbConnect
                      : protocol == "file" ? WorkerPass::kFileConnect
                                           : WorkerPass::kRemoteConnect);
        // Called while Use still holds the session's lock, as Host::notifyJoined expects.
        m_host.notifyJoined(session, connectionId);
        return "";
    }
    m_host.sendCode(connectionId, PageCode::kDisconnect);
    return kCancelled;
}

std::string PageEvents::HandleEdit(const Json::Value& context, int connectionId) {
    const std::string file = PageInput::Text(PageInput::Member(context, "file"));
    SessionRef session = m_sessions.FindOfClient(connectionId);
    if (!session)
        return kNotConnected;
    // Each edit starts a program: a page gets them at the rate a person asks.
    if (!m_editRate.Take(connectionId)) {
        m_pageLog.Failure(connectionId, "edit rate", "edits asked by " + Page(connectionId) + " were dropped",
                          "they came faster than a person asks");
        return "";
    }
    return m_host.openInEditor(session, file) ? "" : kCannotEdit;
}

std::string PageEvents::HandleConfigureConnection(int connectionId) {
    SessionRef session = m_sessions.FindOfClient(connectionId);
    if (!session)
        return "";
    // The question waits without any lock.
    const std::optional<ConnectionRecord> existing = m_connections.FindConnection(session->base);
    // False leaves the pages as they are; otherwise every page of the session is told to
    // reconnect.
    if (!m_questions.AskConnectionType(session->base, existing, connectionId))
        return "";
    for (int id : session->Clients())
        m_host.sendCode(id, PageCode::kReconnect);
    return "";
}

std::string PageEvents::HandleApplyFilter(int connectionId, const Json::Value& context) {
    SessionRef session = m_sessions.FindOfClient(connectionId);
    if (!session)
        return "";
    // The session's lock is held while the handlers are told of the filter.
    ServerInfo::Use use(*session);
    const std::string text = PageInput::Text(PageInput::Member(context, "filter"));
    m_host.notifyFilter(session, text);
    return "";
}

std::string PageEvents::HandleCreateRule(int connectionId, const Json::Value& context) {
    SessionRef session = m_sessions.FindOfClient(connectionId);
    if (!session)
        return "";
    // Only the selector list at the start of the page's text is passed on; a rule body or markup
    // after it is cut.
    const std::string text =
        PageInput::CutToSelectorList(PageInput::Text(PageInput::Member(context, "rule")));
    m_host.notifyRule(session, text);
    return "";
}

std::string PageEvents::HandleClose(int connectionId) {
    // 1000 is the WebSocket code for a normal closure; the reply is still the empty success.
    m_webSocket.Close(connectionId, 1000, std::string("Requested shutdown"));
    return "";
}

// Linear search with exact, case-sensitive comparison.
bool PageEvents::AddUniqueString(std::vector<std::string>& list, const std::string& text) {
    if (std::find(list.begin(), list.end(), text) != list.end())
        return false;
    list.push_back(text);
    return true;
}
