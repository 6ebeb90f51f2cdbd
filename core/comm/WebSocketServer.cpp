#include "core/comm/WebSocketServer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/StringHelpers.h"
#include "core/comm/Base64.h"
#include "core/comm/HttpLine.h"
#include "core/comm/Sha1.h"

namespace comm {

namespace {

constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr unsigned kReadChunk = 64 * 1024;
constexpr size_t kMaxCloseReason = 122;  // code + reason + zero byte within 125

enum Opcode { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
const unsigned short kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at text[at], 0 when there is none.
size_t ValidSequence(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80)
        return 1;
    size_t length;
    unsigned cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string HeadOf(const std::string& name) {
    std::string lower = name;
    return base::ToLower(lower);
}

}  // namespace

bool IWebSocketServer::OnBinary(int, CDataBuffer&, const char*, unsigned) {
    return true;
}

CWebSocketServer::CWebSocketServer(IWebSocketServer* listener)
    : m_listener(listener), m_server(std::make_unique<CCommServerSocketBase>(this)) {}

CWebSocketServer::~CWebSocketServer() {
    m_server.reset();
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.clear();
    m_peers.clear();
}

std::string CWebSocketServer::ToUtf8Text(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = ValidSequence(text, at);
        if (n == 0)
            break;
        at += n;
    }
    if (at == text.size())
        return text;
    std::string out = text.substr(0, at);
    while (at < text.size()) {
        const size_t n = ValidSequence(text, at);
        if (n > 0) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(text[at++]);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

void CWebSocketServer::WriteFrame(CDataBuffer& out, const void* data, unsigned length, int opcode) {
    std::string text;
    if (opcode == kText && length > 0) {
        text = ToUtf8Text(std::string(static_cast<const char*>(data), length));
        data = text.data();
        length = static_cast<unsigned>(text.size());
    }
    out.AppendByte(static_cast<unsigned char>(0x80 | (opcode & 0x0F)));
    if (length <= 125) {
        out.AppendByte(static_cast<unsigned char>(length));
    } else if (length <= 0xFFFF) {
        out.AppendByte(126);
        out.AppendUInt16(static_cast<unsigned short>(length));
    } else {
        out.AppendByte(127);
        const uint64_t wide = length;
        for (int i = 7; i >= 0; --i)
            out.AppendByte(static_cast<unsigned char>((wide >> (8 * i)) & 0xFF));
    }
    out.Append(data, length);
}

void CWebSocketServer::WriteTextFrame(CDataBuffer& out, std::string text) {
    WriteFrame(out, text.data(), static_cast<unsigned>(text.size()), kText);
}

bool CWebSocketServer::SendBuffer(int connectionId, const CDataBuffer& frame) {
    if (frame.length == 0)
        return false;
    return m_server->SendToClient(connectionId, frame.data, static_cast<int>(frame.length));
}

bool CWebSocketServer::SendRaw(int connectionId, const std::string& bytes) {
    return m_server->SendToClient(connectionId, bytes.data(), static_cast<int>(bytes.size()));
}

void CWebSocketServer::Close(int connectionId, unsigned short code, std::string reason) {
    bool open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_peers.find(connectionId);
        open = it != m_peers.end();
        if (open)
            it->second.closeSent = true;
    }
    // An open connection gets a valid control frame; a refused handshake gets the whole text.
    if (open)
        reason = CutUtf8(ToUtf8Text(reason), kMaxCloseReason);
    CDataBuffer payload;
    payload.AppendUInt16(code);
    payload.AppendString(reason.c_str());
    payload.AppendByte(0);
    CDataBuffer frame;
    WriteFrame(frame, payload.data, payload.length, kClose);
    SendBuffer(connectionId, frame);
}

void CWebSocketServer::Close(int connectionId, unsigned short code, const std::wstring& reason) {
    Close(connectionId, code, base::WideToAnsi(reason));
}

std::string CWebSocketServer::GetOrigin(int connectionId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_peers.find(connectionId);
    return it == m_peers.end() ? std::string() : it->second.origin;
}

std::string CWebSocketServer::GetHost(int connectionId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_peers.find(connectionId);
    return it == m_peers.end() ? std::string() : it->second.host;
}

bool CWebSocketServer::CloseSent(int connectionId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_peers.find(connectionId);
    return it != m_peers.end() && it->second.closeSent;
}

void CWebSocketServer::OnStop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.clear();
    }
    if (m_listener)
        m_listener->OnStop();
}

bool CWebSocketServer::OnConnect(int connectionId, const wchar_t*) {
    const int socket = m_server->GetClientSocket(connectionId);
    if (socket < 0)
        return false;
    CDataStreamReader reader(m_server.get(), socket, m_handshakeTimeout);

    std::map<std::string, std::string> headers;
    for (int lines = 0;; ++lines) {
        if (lines >= kMaxHeaderLines)
            return false;
        const std::string line = ReadHttpLine(reader);
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        base::Trim(name);
        base::Trim(value);
        headers.emplace(HeadOf(name), value);  // the first line with a name wins
    }
    const auto header = [&](const char* name) {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    };

    const std::string upgrade = header("upgrade");
    if (HeadOf(upgrade) != "websocket") {
        Close(connectionId, 1002, "invalid Upgrade: " + upgrade);
        return false;
    }
    const std::string key = header("sec-websocket-key");
    if (key.empty()) {
        Close(
            connectionId, 1002,
            "The WebSocket server speaks old WebSocket protocol, which is not supported by web-socket-js. It "
            "requires WebSocket protocol 13. Try newer version of the server if available.");
        return false;
    }
    const std::string versionText = header("sec-websocket-version");
    long version = 0;
    if (!versionText.empty() && versionText.size() < 10 &&
        std::all_of(versionText.begin(), versionText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        version = std::stol(versionText);
    if (version < 8) {
        SendRaw(connectionId,
                "HTTP/1.1 400 Bad Request\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n");
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_peers[connectionId] = CPeer{header("origin"), header("host"), false};
    }
    const std::string digest = Sha1(key + kAcceptGuid);
    std::string accept;
    Base64Encode(accept, digest.data(), static_cast<int>(digest.size()));
    SendRaw(connectionId,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
                accept + "\r\n\r\n");
    if (m_listener)
        m_listener->OnOpen(connectionId);
    return true;
}

void CWebSocketServer::OnDisconnect(int connectionId) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_pending.erase(connectionId);
        m_peers.erase(connectionId);
    }
    if (m_listener)
        m_listener->OnClose(connectionId);
}

bool CWebSocketServer::OnIdle(int, int connectionId) {
    CDataBuffer ping;
    WriteFrame(ping, nullptr, 0, kPing);
    SendBuffer(connectionId, ping);
    return true;
}

bool CWebSocketServer::Process(int connectionId, CDataStreamReader& reader, CDataBuffer& response) {
    try {
        unsigned char head[2];
        reader.ReadExact(head, 2);
        const bool fin = (head[0] & 0x80) != 0;
        const int opcode = head[0] & 0x0F;
        const bool masked = (head[1] & 0x80) != 0;
        uint64_t length = head[1] & 0x7F;
        if (length >= 126) {
            const int count = length == 126 ? 2 : 8;
            length = 0;
            for (int i = 0; i < count; ++i) {
                unsigned char b;
                reader.ReadExact(&b, 1);
                length = length << 8 | b;
            }
        }
        unsigned char key[4] = {0, 0, 0, 0};
        if (masked)
            reader.ReadExact(key, 4);
        if (length >= (uint64_t(1) << 32))
            return false;
        if (length > kMaxMessage) {
            Close(connectionId, 1009, "Message too big");
            return false;
        }

        // The block grows with what arrives, not with what the header announces.
        std::string payload;
        const size_t total = static_cast<size_t>(length);
        while (payload.size() < total) {
            const size_t done = payload.size();
            const unsigned want = static_cast<unsigned>(std::min<size_t>(kReadChunk, total - done));
            payload.resize(done + want);
            const unsigned got = reader.Read(&payload[done], want);
            if (got == 0)
                return false;  // nothing within the reader's time-out
            payload.resize(done + got);
        }
        if (masked)
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ key[i % 4]);
        return Dispatch(connectionId, fin, opcode, payload, response);
    } catch (...) {
        return false;
    }
}

bool CWebSocketServer::Dispatch(int connectionId, bool fin, int opcode, std::string& payload,
                                CDataBuffer& response) {
    if (opcode >= 8 && payload.size() >= 126) {
        Close(connectionId, 1002, "Payload of control frame must be less than 126 bytes.");
        return false;
    }
    switch (opcode) {
        case kContinuation: {
            enum { kNoMessage, kAppended, kTooBig } outcome = kNoMessage;
            std::unique_ptr<CMessage> complete;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                auto it = m_pending.find(connectionId);
                if (it != m_pending.end()) {
                    if (it->second->data.size() + payload.size() > kMaxMessage) {
                        m_pending.erase(it);
                        outcome = kTooBig;
                    } else {
                        it->second->data += payload;
                        if (fin) {
                            complete = std::move(it->second);
                            m_pending.erase(it);
                        }
                        outcome = kAppended;
                    }
                }
            }
            if (outcome == kTooBig) {
                Close(connectionId, 1009, "Message too big");
                return false;
            }
            if (outcome == kNoMessage) {
                Close(connectionId, 1003, "Continuation packet received when one is not required.");
                return false;
            }
            if (complete)
                Deliver(connectionId, complete->kind, complete->data, response);
            return true;
        }
        case kText:
        case kBinary: {
            const int kind = opcode == kText ? 0 : 1;
            if (fin) {
                bool pending;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    pending = m_pending.count(connectionId) != 0;
                }
                if (pending)
                    Close(connectionId, 1003, "Continuation packet required when one is not seen.");
                else
                    Deliver(connectionId, kind, payload, response);
                return true;
            }
            auto message = std::make_unique<CMessage>();
            message->kind = kind;
            message->data = std::move(payload);
            std::lock_guard<std::mutex> lock(m_lock);
            m_pending[connectionId] = std::move(message);
            return true;
        }
        case kClose: {
            const bool weClosed = CloseSent(connectionId);
            if (!weClosed) {
                // A close without a code is answered as a normal close.
                unsigned short code = 1000;
                if (payload.size() >= 2)
                    code = static_cast<unsigned short>(static_cast<unsigned char>(payload[0]) << 8 |
                                                       static_cast<unsigned char>(payload[1]));
                Close(connectionId, code, "");
            }
            return false;  // the closing handshake is complete: end the connection
        }
        case kPing:
            WriteFrame(response, payload.data(), static_cast<unsigned>(payload.size()), kPong);
            return true;
        case kPong:
            return true;
        default:
            Close(connectionId, 1002, "Received unknown opcode");
            return true;
    }
}

void CWebSocketServer::Deliver(int connectionId, int kind, const std::string& payload,
                               CDataBuffer& response) {
    if (!m_listener)
        return;
    if (kind == 1) {
        m_listener->OnBinary(connectionId, response, payload.data(), static_cast<unsigned>(payload.size()));
        return;
    }
    const size_t zero = payload.find('\0');
    const std::wstring text = base::AnsiToWide(zero == std::string::npos ? payload : payload.substr(0, zero));
    std::string reply;
    const bool closedBefore = CloseSent(connectionId);
    m_listener->OnText(connectionId, reply, text);
    // A listener that closed the connection in its answer sends nothing after the close frame.
    if (closedBefore || !CloseSent(connectionId))
        WriteTextFrame(response, reply);
}

}  // namespace comm
