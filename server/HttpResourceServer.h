// The HTTP resource server: what a page needs to join live preview, one GET request per
// connection. "/glimmora.js" is the page script with a connect block naming this computer
// and the two ports; "/bookmarklet" and "/bookmarklet.css" the bookmarklet page and its style
// sheet; any path holding "/websocketmaininsecure.swf" or "/raleway-thin.ttf" the Flash
// fallback movie or the font; anything else 404. A malformed or non-GET request gets no
// answer. Paths compare lower-cased and without their query. A request must arrive whole
// within its time-out, and a connection that stays quiet ends by the idle rule.
//
//   CHTTPResourceServer resources([&] { return sessionServer.GetPort(); });
//   resources.Start(2526);
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/comm/CommServerSocket.h"
#include "core/comm/ProcessServer.h"

class CHTTPResourceServer : public comm::IProcessServer {
public:
    static constexpr int kDefaultPort = 2526;
    static constexpr int kRequestTimeoutMs = 3000;
    static constexpr int kMaxHeaderLines = 100;

    // webSocketPort tells the session server's port at the time of each request.
    explicit CHTTPResourceServer(std::function<int()> webSocketPort);
    virtual ~CHTTPResourceServer();
    CHTTPResourceServer(const CHTTPResourceServer&) = delete;
    CHTTPResourceServer& operator=(const CHTTPResourceServer&) = delete;

    // The connection server: Start(port) (0 picks a free port), Stop(), GetPort().
    comm::CCommServerSocketBase* GetServer() { return m_server.get(); }
    bool Start(int port);
    bool Stop() { return m_server->Stop(); }
    int GetPort() const { return m_server->GetPort(); }

    // The body served for "/glimmora.js": the page script followed by the connect block.
    std::string BuildScriptConnectBlock() const;
    // The page served for "/bookmarklet", naming this server's current port.
    std::string BuildBookmarkletPage() const;
    // The bookmarklet's own code (always "localhost").
    std::string BuildBookmarkletCode() const;
    // The computer name the connect block names ("localhost" when it cannot be read).
    static std::string ComputerName();
    // Overrides the computer name for the connect block (empty: this computer's).
    void SetHostName(const std::string& host) { m_hostName = host; }

    // The header date form, "%a %b %d %H:%M:%S %Y GMT" in English whatever the locale.
    static std::string FormatDate(long long secondsSinceEpoch);
    // text as the body of a JavaScript string literal, for either kind of quote.
    static std::string EscapeScriptString(const std::string& text);

    // IProcessServer
    void OnStop() override {}
    bool OnConnect(int, const wchar_t*) override { return true; }
    void OnDisconnect(int) override {}
    bool Process(int connectionId, comm::CDataStreamReader& reader, comm::CDataBuffer& response) override;
    bool OnIdle(int, int) override { return true; }

    // Time for a whole request to arrive, from its first byte (kRequestTimeoutMs by default).
    void SetRequestTimeout(int timeoutMs) { m_requestTimeout = timeoutMs; }

private:
    void Serve(comm::CDataStreamReader& reader, comm::CDataBuffer& response);

    std::function<int()> m_webSocketPort;
    std::string m_hostName;
    std::atomic<int> m_requestTimeout{kRequestTimeoutMs};
    std::unique_ptr<comm::CCommServerSocketBase> m_server;  // last: stopped first
};
