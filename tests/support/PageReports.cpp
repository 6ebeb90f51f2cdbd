/*
 * Runs a WebSocket server (m_server, whose handler is this object) that the pages connect to, and
 * keeps two maps under m_mutex: page names to the connection that said hello, and answers by their
 * id. OnUtf8Text fills both maps and OnClose removes names from the first; each of them then wakes
 * m_changed. Ask stamps a command with a fresh id, sends it outside the lock and waits on
 * m_changed for that id's answer. WaitForPage and WaitGone wait on the same condition variable for
 * a name to appear or vanish, and WaitForState repeats Ask until its condition holds.
 */
#include "tests/support/PageReports.h"

#include <chrono>
#include <thread>

#include "core/base/StringHelpers.h"
#include "tests/support/JsonLines.h"

namespace testutil {

// The server gets this object as its handler; as the last member it is destroyed first, before the
// maps and mutex its callbacks use.
PageReports::PageReports() : m_server(std::make_unique<comm::CWebSocketServer>(this)) {}

PageReports::~PageReports() {
    m_server->GetServer()->Stop();
}

bool PageReports::Start() {
    // Port 0 lets the system choose the port; Port() reads back the one actually bound.
    return m_server->GetServer()->Start(0);
}

int PageReports::Port() const {
    return m_server->GetServer()->GetPort();
}

// Needs exactly sheets entries, each holding the query text; with sheets 2, a state listing one
// reloaded and one plain sheet fails. With sheets 0 an empty list is enough.
bool PageReports::ConnectedAndReloaded(const Json::Value& state, size_t sheets) {
    if (state["status"] != "connected" || state["sheets"].size() != sheets)
        return false;
    for (const Json::Value& sheet : state["sheets"])
        if (sheet.asString().find("glimmora_nocache=") == std::string::npos)
            return false;
    return true;
}

bool PageReports::Closed(const Json::Value& state) {
    return state["closes"].size() > 0 && state["status"] != "connected";
}

bool PageReports::ToldOfShutdown(const Json::Value& state) {
    // The expected reason is built by appending a '\0' character, so it is 19 characters long and
    // has to match the received text including that byte.
    return Closed(state) && state["closes"][0]["code"].asInt() == 1000 &&
           state["closes"][0]["reason"].asString() == std::string("Requested shutdown") + '\0';
}

// Builds [[selector, property], ...] in input order; an empty vector gives an empty array.
Json::Value PageReports::Styles(const std::vector<std::pair<std::string, std::string>>& pairs) {
    Json::Value styles(Json::arrayValue);
    for (const auto& [selector, property] : pairs) {
        Json::Value pair(Json::arrayValue);
        pair.append(selector);
        pair.append(property);
        styles.append(pair);
    }
    return styles;
}

// wait_for with a predicate checks it first, so a page already known returns true at once.
bool PageReports::WaitForPage(const std::string& name, int boundMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return m_pages.count(name) > 0; });
}

bool PageReports::WaitGone(const std::string& name, int boundMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                              [&] { return m_pages.count(name) == 0; });
}

// Ids come from m_nextId under the lock, so concurrent asks never share one. The send happens
// unlocked so that OnUtf8Text can store the answer meanwhile.
std::optional<Json::Value> PageReports::Ask(const std::string& name, Json::Value command, int boundMs) {
    int connection = 0;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto page = m_pages.find(name);
        if (page == m_pages.end())
            return std::nullopt;
        connection = page->second;
        id = m_nextId++;
    }
    command["id"] = id;
    comm::CDataBuffer frame;
    comm::CWebSocketServer::WriteTextFrame(frame, JsonLine(command));
    if (!m_server->SendBuffer(connection, frame))
        return std::nullopt;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(boundMs),
                            [&] { return m_answers.count(id) > 0; }))
        return std::nullopt;
    // The answer is moved out and its entry erased, so each answer is handed out once.
    Json::Value answer = std::move(m_answers[id]);
    m_answers.erase(id);
    return answer;
}

bool PageReports::WaitForState(const std::string& name, const Json::Value& styles, const Condition& condition,
                               Json::Value* last, int boundMs) {
    // There is one deadline for the whole loop, and each Ask is bounded by the time left before
    // it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    Json::Value query(Json::objectValue);
    query["styles"] = styles;
    for (;;) {
        const std::optional<Json::Value> answer = Ask(name, query, LeftMs(until));
        if (answer) {
            // last is updated before the condition is tested, so on timeout it holds the most
            // recent state received.
            if (last)
                *last = (*answer)["state"];
            if (condition((*answer)["state"]))
                return true;
        }
        if (LeftMs(until) == 0)
            return false;
        // A page that is not there yet (or any more) is asked again after a pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(answer ? 20 : 100));
    }
}

// Every name mapped to this connection is erased, because one connection may have said hello under
// several names. Waiters are woken afterwards so WaitGone sees the change.
void PageReports::OnClose(int connectionId) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto page = m_pages.begin(); page != m_pages.end();)
            page = page->second == connectionId ? m_pages.erase(page) : std::next(page);
    }
    m_changed.notify_all();
}

bool PageReports::OnText(int connectionId, std::string& reply, std::wstring text) {
    // The wide text is converted with base::WideToAnsi and handled exactly like UTF-8 text.
    return OnUtf8Text(connectionId, reply, base::WideToAnsi(text));
}

// Sends no reply and returns true for every message, even unparsable ones, which are dropped. A
// hello maps its name to this connection and replaces any earlier mapping. Any other message with
// an id is stored under that id, and messages with neither are ignored.
bool PageReports::OnUtf8Text(int connectionId, std::string& reply, std::string text) {
    reply.clear();
    Json::Value message;
    if (!ParseJsonLine(text, message))
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (message["hello"].asBool())
            m_pages[message["name"].asString()] = connectionId;
        else if (message.isMember("id"))
            m_answers[message["id"].asInt()] = message;
    }
    m_changed.notify_all();
    return true;
}

}  // namespace testutil
