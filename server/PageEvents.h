// The events that pages send over their WebSocket connection and the reply to each: the page's
// text read as a message, the dispatch by its "event" and one handler per event. What pages cause
// is logged once per page and kind, then counted; "edit" is taken at the rate a person asks.
//
// Every call runs on the page's own connection thread; a handler may wait there for the user
// (a connection-type question), holding no lock meanwhile.
//
//   PageEvents events(sessions, pending, connections, questions, webSocket, host);
//   reply = events.Answer(connectionId, text);   // for each text message of a page
//   events.Forget(connectionId);                 // its connection ended
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/base/CountedFailureLog.h"
#include "core/comm/WebSocketServer.h"
#include "server/ConnectionTypeManager.h"
#include "server/PageRate.h"
#include "server/sessions/PendingConnectQueue.h"
#include "server/sessions/ServerInfo.h"
#include "server/sessions/SessionCodes.h"
#include "server/sessions/SessionList.h"
#include "server/sessions/SessionQuestions.h"

namespace Json {
class Value;
}

class PageEvents {
public:
    // The "edit" requests a page may make at once, and how soon one more is taken after them.
    static constexpr int kEditBurst = 4;
    static constexpr std::chrono::milliseconds kEditInterval{250};

    // Error texts of the replies.
    static const char* const kNoBase;
    static const char* const kNoProtocol;
    static const char* const kCancelled;
    static const char* const kNotConnected;
    static const char* const kCannotEdit;
    static const char* const kUnknownAction;
    static const char* const kWrongOrigin;
    static const char* const kBadSheetList;

    // What the events need of the server.
    struct Host {
        // The site's session, made when there is none (which may ask the user); null when the
        // user cancelled.
        std::function<SessionRef(const std::string& base, const std::string& protocol, int pageId)>
            findOrCreateSession;
        std::function<void(int clientId, PageCode code)> sendCode;
        std::function<void(WorkerPass pass)> signal;
        // The handlers are told; the session's lock is held by the caller.
        std::function<void(const SessionRef& session, int clientId)> notifyJoined;
        std::function<bool(const SessionRef& session, const std::string& file)> openInEditor;
        std::function<void(const SessionRef& session, const std::string& text)> notifyFilter;
        std::function<void(const SessionRef& session, const std::string& text)> notifyRule;
    };

    PageEvents(SessionList& sessions, PendingConnectQueue& pending, CConnectionTypeManager& connections,
               SessionQuestions& questions, comm::CWebSocketServer& webSocket, Host host);

    // The reply to a page's message as it arrived (UTF-8): "" for text that is no message or
    // whose event failed, so that nothing a page sends ends its connection.
    std::string Answer(int connectionId, const std::string& text);
    // The page's connection ended: its log entries and its edit allowance go.
    void Forget(int connectionId);
    // Counted failures are written out now and then (the worker's time-out).
    void Tick() { m_pageLog.Tick(); }

    // False when an equal text (exact comparison) is in the list; otherwise appends it.
    static bool AddUniqueString(std::vector<std::string>& list, const std::string& text);

private:
    // Each returns its error text ("" for success).
    std::string Dispatch(int connectionId, const Json::Value& root);
    std::string HandleConnect(int connectionId, const Json::Value& context);
    std::string HandleEdit(const Json::Value& context, int connectionId);
    std::string HandleConfigureConnection(int connectionId);
    std::string HandleApplyFilter(int connectionId, const Json::Value& context);
    std::string HandleCreateRule(int connectionId, const Json::Value& context);
    std::string HandleClose(int connectionId);

    SessionList& m_sessions;
    PendingConnectQueue& m_pending;
    CConnectionTypeManager& m_connections;
    SessionQuestions& m_questions;
    comm::CWebSocketServer& m_webSocket;
    Host m_host;
    // What pages cause: each kind logged once per page, then counted.
    base::CountedFailureLog m_pageLog{"session server"};
    // Edits a page asks: a few at once, then one a quarter second.
    PageRate m_editRate{kEditBurst, kEditInterval};
};
