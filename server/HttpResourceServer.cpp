/*
 * Answers the plain HTTP requests a page makes to join live preview, one GET per connection. Serve
 * reads the request line under a time-out, drops the query and lower-cases the path, then reads
 * and discards the headers up to a cap. It picks an embedded resource or a built script and writes
 * the status line, the sorted header set and the body into the response buffer. The script and
 * bookmarklet builders read the current ports when they are called, so a port change shows in the
 * next request. A failure to listen and any exception while serving are logged, not rethrown.
 */
#include "server/HttpResourceServer.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "core/base/FailureLog.h"

#include "core/base/StringHelpers.h"
#include "core/comm/HttpLine.h"
#include "resources/EmbeddedResources.h"

namespace {

// Header set of one response: the first value set for a name stays; written in ascending
// byte order of the names.
class CHeaderSet {
public:
    void Set(const std::string& name, const std::string& value) { m_headers.emplace(name, value); }
    // The empty line appended after the last header ends the header block, and the body follows it
    // directly.
    void Write(comm::CDataBuffer& out) const {
        for (const auto& header : m_headers) {
            out.AppendString(header.first.c_str());
            out.AppendString(": ");
            out.AppendString(header.second.c_str());
            out.AppendString("\r\n");
        }
        out.AppendString("\r\n");
    }

private:
    std::map<std::string, std::string> m_headers;
};

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// The socket server gets this object as its handler, and its Process calls come back here.
CHTTPResourceServer::CHTTPResourceServer(std::function<int()> webSocketPort)
    : m_webSocketPort(std::move(webSocketPort)), m_server(new comm::CCommServerSocketBase(this)) {}

// The socket server is reset first, so it stops before the other members it may still call into
// are destroyed.
CHTTPResourceServer::~CHTTPResourceServer() {
    m_server.reset();
}

std::string CHTTPResourceServer::ComputerName() {
    // One byte is held back, and the array starts zeroed, so the name stays terminated even when
    // gethostname truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

// For example, 0 gives "Thu Jan 01 00:00:00 1970 GMT". The fixed English tables keep the form the
// same whatever the locale.
std::string CHTTPResourceServer::FormatDate(long long secondsSinceEpoch) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t when = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[64];
    // The modulo keeps the table indexes inside the arrays.
    std::snprintf(text, sizeof(text), "%s %s %02d %02d:%02d:%02d %d GMT", kDays[utc.tm_wday % 7],
                  kMonths[utc.tm_mon % 12], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  utc.tm_year + 1900);
    return text;
}

// Besides the named escapes, control bytes, DEL, '<', '>' and '&' become \x escapes, so "a<b"
// becomes "a\x3cb". Bytes from 0x80 pass unchanged, so UTF-8 text survives.
std::string CHTTPResourceServer::EscapeScriptString(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7f) {
                    char escape[8];
                    std::snprintf(escape, sizeof(escape), "\\x%02x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string CHTTPResourceServer::BuildScriptConnectBlock() const {
    // The host name is escaped because it is placed inside both a double-quoted and a
    // single-quoted literal below.
    const std::string host = EscapeScriptString(m_hostName.empty() ? ComputerName() : m_hostName);
    std::string block;
    block += "if(!window.WebSocket){\n";
    block += "if(window.console && window.console.error){\n";
    block +=
        "window.console.error(\"(Glimmora) WebSocket not supported by this browser, unable to communicate "
        "with Glimmora\")";
    block += "}\n";
    block += "}else{\n";
    block += "glimmora.connect({\n";
    block += "host: \"" + host + "\",\n";
    block += "wsPort: ${WEBSOCKET_PORT},\n";
    block += "httpPort: ${HTTP_PORT},\n";
    block += "swfWebSocketPath: 'http://" + host + ":${HTTP_PORT}/WebSocketMainInsecure.swf'\n";
    block += "});";
    block += "}\n";
    // The placeholders are replaced after the block is built. Without a port callback the
    // WebSocket port is 2525, and the HTTP port is whatever this server listens on now.
    base::ReplaceAll(block, "${WEBSOCKET_PORT}", std::to_string(m_webSocketPort ? m_webSocketPort() : 2525));
    base::ReplaceAll(block, "${HTTP_PORT}", std::to_string(GetPort()));
    // The page script resource comes first, so the connect block runs after it.
    return resources::LoadResource("JS", resources::kPageScript) + block;
}

// If the page already has the glimmora object, the bookmarklet asks it to reconnect; otherwise it
// adds a script tag that loads /glimmora.js from this port on localhost.
std::string CHTTPResourceServer::BuildBookmarkletCode() const {
    std::string code;
    code += "/*Glimmora Bookmarklet*/(function(){";
    code += "if(window.glimmora){";
    code += "window.glimmora.reconnect();";
    code += "}else if(!window.glimmora){";
    code += "var script=document.createElement('script');";
    code += "script.setAttribute('src','";
    code += "http://localhost:" + std::to_string(GetPort()) + "/glimmora.js";
    code += "');";
    code += "var head=document.getElementsByTagName('head');";
    code += "head[0].appendChild(script);";
    code += "}})();";
    return code;
}

std::string CHTTPResourceServer::BuildBookmarkletPage() const {
    std::string page = resources::LoadResource("HTML", resources::kBookmarkletPage);
    base::ReplaceAll(page, "{%SCRIPTLET_CODE%}", BuildBookmarkletCode());
    return page;
}

namespace {

const char* const kLogSource = "HTTP resource server";

}  // namespace

bool CHTTPResourceServer::Start(int port) {
    const bool started = m_server->Start(port);
    if (!started)
        base::LogFailure(kLogSource, "cannot listen on port " + std::to_string(port),
                         "the server is not started");
    return started;
}

bool CHTTPResourceServer::Process(int connectionId, comm::CDataStreamReader& reader,
                                  comm::CDataBuffer& response) {
    // A throw from Serve is logged with the connection id, and the response buffer is emptied so
    // that no partial answer is sent.
    try {
        Serve(reader, response);
    } catch (const std::exception& e) {
        base::LogFailure(kLogSource, "a request on connection " + std::to_string(connectionId) + " failed",
                         e.what());
        response.Free();
        response.length = 0;
    }
    // False is returned on every path, whether or not the request was served.
    return false;
}

void CHTTPResourceServer::Serve(comm::CDataStreamReader& reader, comm::CDataBuffer& response) {
    // Two limits apply: a fixed time-out for each read, and the configurable deadline for the
    // whole request.
    reader.SetTimeout(kRequestTimeoutMs);
    reader.SetDeadline(m_requestTimeout);
    const std::string requestLine = comm::ReadHttpLine(reader);
    // An empty line, whether it is a blank line or a failed read, ends the request with no answer.
    if (requestLine.empty())
        return;
    std::vector<std::string> parts;
    base::Split(requestLine, " ", 0, parts);
    std::string method = parts.empty() ? std::string() : parts[0];
    // Only the first five characters of the third word are checked, without regard to case. "GET
    // /x HTTP/1.1" passes, while a two-word request fails. This check also ensures that parts[1]
    // exists below.
    std::string protocol = parts.size() < 3 ? std::string() : parts[2].substr(0, 5);
    if (base::ToUpper(method) != "GET" || base::ToUpper(protocol) != "HTTP/") {
        base::LogFailure(kLogSource, "a request was not answered", "not a GET request: " + requestLine);
        return;
    }
    // For example, "/Glimmora.JS?v=2" becomes "/glimmora.js".
    std::string path = base::ToLowerCopy(parts[1]);
    const size_t query = path.find('?');
    if (query != std::string::npos)
        path.erase(query);

    // The header lines are read and not used; a request with too many of them gets no answer.
    for (int lines = 0;; ++lines) {
        // The check runs before each read, so the blank line must be among the first 100 lines
        // read. That allows 99 header lines; 100 headers get no answer.
        if (lines >= kMaxHeaderLines) {
            base::LogFailure(kLogSource, "a request was not answered",
                             "more than " + std::to_string(kMaxHeaderLines) + " header lines");
            return;
        }
        if (comm::ReadHttpLine(reader).empty())
            break;
    }

    // Because the first value set for a name stays, the 404 branch's Content-Length of "0" is
    // never replaced, since the later set runs only when a resource was found.
    CHeaderSet headers;
    headers.Set("Connection", "keep-alive");
    headers.Set("Cache-Control", "no-cache");
    headers.Set("Accept-Ranges", "bytes");
    const std::string now = FormatDate(static_cast<long long>(std::time(nullptr)));
    headers.Set("Date", now);
    headers.Set("Expires", now);
    headers.Set("Last-Modified", now);

    std::string body;
    bool found = true;
    if (path == "/glimmora.js") {
        body = BuildScriptConnectBlock();
        headers.Set("Content-Type", "application/x-javascript");
    } else if (Contains(path, "/websocketmaininsecure.swf")) {
        body = resources::LoadResource("SWF", resources::kFlashMovie);
        headers.Set("Content-Type", "application/x-shockwave-flash");
        headers.Set("Content-Disposition", "inline; filename=WebSocketMainInsecure.swf");
    } else if (path == "/bookmarklet") {
        body = BuildBookmarkletPage();
        headers.Set("Content-Type", "text/html; charset=utf-8");
    } else if (path == "/bookmarklet.css") {
        body = resources::LoadResource("CSS", resources::kBookmarkletSheet);
        headers.Set("Content-Type", "text/css; charset=utf-8");
    } else if (Contains(path, "/raleway-thin.ttf")) {
        body = resources::LoadResource("TTF", resources::kFont);
        headers.Set("Content-Type", "application/octet-stream");
        headers.Set("Content-Disposition", "inline; filename=raleway-thin.ttf");
    } else {
        found = false;
        headers.Set("Content-Length", "0");
    }
    if (found)
        headers.Set("Content-Length", std::to_string(body.size()));

    response.AppendString(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n");
    headers.Write(response);
    // The body is copied as raw bytes, so binary resources such as the movie and the font pass
    // through unchanged.
    response.Append(body.data(), static_cast<unsigned>(body.size()));
}
