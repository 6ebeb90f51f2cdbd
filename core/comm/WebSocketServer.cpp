/*
 * Puts the WebSocket protocol on top of CCommServerSocketBase, which calls back into this class.
 * OnConnect reads the HTTP upgrade head, checks it, records the peer in m_peers and answers 101.
 * After that, each Process call reads one frame, unmasks it and reassembles fragmented messages in
 * m_pending. Dispatch then acts on the opcode, and Deliver passes finished messages to the
 * listener, writing its reply into the response buffer. m_lock guards m_peers and m_pending, which
 * the callbacks share. Close sends at most one close frame to each open connection.
 */
#include "core/comm/WebSocketServer.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/base/FailureLog.h"
#include "core/base/StringHelpers.h"
#include "core/comm/Base64.h"
#include "core/comm/HttpLine.h"
#include "core/comm/Sha1.h"

namespace comm {

namespace {

// Appended to the client's Sec-WebSocket-Key; the SHA-1 of the result, in base64, becomes
// Sec-WebSocket-Accept.
constexpr const char* kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Payloads are read in pieces of at most this size, so the string grows only as fast as bytes
// arrive.
constexpr unsigned kReadChunk = 64 * 1024;
constexpr size_t kMaxCloseReason = 122;  // code + reason + zero byte within 125

enum Opcode { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

const char* const kLogSource = "WebSocket server";

void LogRefusal(int connectionId, const std::string& reason) {
    base::LogFailure(kLogSource,
                     "the handshake of connection " + std::to_string(connectionId) + " was refused", reason);
}

// A frame that could not be read or handled; the connection ends.
void LogFrameFailure(int connectionId, const char* reason) {
    base::LogFailure(kLogSource, "a frame on connection " + std::to_string(connectionId) + " failed; it ends",
                     reason);
}

void LogTooBig(int connectionId, uint64_t length, uint64_t limit) {
    base::LogFailure(kLogSource, "a message on connection " + std::to_string(connectionId) + " was too big",
                     std::to_string(length) + " bytes, at most " + std::to_string(limit));
}

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code points.
const unsigned short kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes 1 to 3 bytes, which covers code points below 0x10000; every caller passes a single byte
// or a table entry. For example, 0xE9 becomes C3 A9.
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

// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t limit) {
    // The cut steps back over continuation bytes. With "é" (C3 A9) and a limit of 1, text[1] is
    // A9, so end drops to 0 and the result is empty.
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string HeadOf(const std::string& name) {
    // Header names are compared in lower case, so "Upgrade" and "UPGRADE" both find "upgrade".
    std::string lower = name;
    return base::ToLower(lower);
}

}  // namespace

// By default, binary messages are ignored and the connection stays open.
bool IWebSocketServer::OnBinary(int, CDataBuffer&, const char*, unsigned) {
    return true;
}

// The narrow copy's storage is released before the listener runs, so only the wide text is held
// during the call.
bool IWebSocketServer::OnUtf8Text(int connectionId, std::string& reply, std::string text) {
    std::wstring wide = base::AnsiToWide(text);
    std::string().swap(text);
    return OnText(connectionId, reply, std::move(wide));
}

CWebSocketServer::CWebSocketServer(IWebSocketServer* listener)
    : m_listener(listener), m_server(std::make_unique<CCommServerSocketBase>(this)) {}

CWebSocketServer::~CWebSocketServer() {
    m_server.reset();
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.clear();
    m_peers.clear();
}

// The first pass finds the longest valid UTF-8 prefix; if it covers the whole text, the text is
// returned unchanged.
std::string CWebSocketServer::ToUtf8Text(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = base::Utf8SequenceLength(text.data(), text.size(), at);
        if (n == 0)
            break;
        at += n;
    }
    if (at == text.size())
        return text;
    std::string out = text.substr(0, at);
    while (at < text.size()) {
        const size_t n = base::Utf8SequenceLength(text.data(), text.size(), at);
        if (n > 0) {
            out.append(text, at, n);
            at += n;
            continue;
        }
        // Each byte that starts no valid sequence becomes one code point: 0x80 to 0x9F go through
        // kCp1252High, and any other byte is taken as its own value. A lone 0xE9 therefore becomes
        // C3 A9.
        const unsigned char b = static_cast<unsigned char>(text[at++]);
        AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

void CWebSocketServer::WriteFrame(CDataBuffer& out, const void* data, unsigned length, int opcode) {
    std::string text;
    // Only text frames are repaired; a text payload that is not valid UTF-8 is re-encoded before
    // its length is measured.
    if (opcode == kText && length > 0 && !base::IsValidUtf8(static_cast<const char*>(data), length)) {
        text = ToUtf8Text(std::string(static_cast<const char*>(data), length));
        data = text.data();
        length = static_cast<unsigned>(text.size());
    }
    // FIN is always set and the mask bit never is: every frame sent is a whole, unmasked frame.
    out.AppendByte(static_cast<unsigned char>(0x80 | (opcode & 0x0F)));
    // Lengths up to 125 fit in the second byte. 300 takes the marker 126 and a 16-bit length.
    // 70000 takes 127 and eight bytes, most significant first.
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

void CWebSocketServer::WriteTextFrame(CDataBuffer& out, const std::string& text) {
    WriteFrame(out, text.data(), static_cast<unsigned>(text.size()), kText);
}

bool CWebSocketServer::SendBuffer(int connectionId, const CDataBuffer& frame) {
    // An empty frame is refused without reaching the socket.
    if (frame.length == 0)
        return false;
    return m_server->SendToClient(connectionId, frame.data, static_cast<int>(frame.length));
}

bool CWebSocketServer::SendBuffer(int connectionId, std::shared_ptr<const CDataBuffer> frame) {
    return m_server->SendToClient(connectionId, std::move(frame));
}

bool CWebSocketServer::SendRaw(int connectionId, const std::string& bytes, bool last) {
    auto block = std::make_shared<CDataBuffer>();
    block->Append(bytes.data(), static_cast<unsigned>(bytes.size()));
    // last is passed to the socket as it is; the failed handshake replies set it, and the 101
    // reply does not.
    return m_server->SendToClient(connectionId, std::move(block), last);
}

void CWebSocketServer::Close(int connectionId, unsigned short code, std::string reason) {
    bool open;
    {
        // closeSent is checked and set under the lock, so two threads closing at once send only
        // one frame.
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_peers.find(connectionId);
        open = it != m_peers.end();
        if (open) {
            if (it->second.closeSent)
                return;  // one close frame per connection
            it->second.closeSent = true;
        }
    }
    // An open connection gets a valid control frame; a refused handshake gets the whole text.
    if (open)
        reason = CutUtf8(ToUtf8Text(reason), kMaxCloseReason);
    CDataBuffer payload;
    payload.AppendUInt16(code);
    payload.AppendString(reason.c_str());
    payload.AppendByte(0);
    auto frame = std::make_shared<CDataBuffer>();
    WriteFrame(*frame, payload.data, payload.length, kClose);
    m_server->SendToClient(connectionId, std::move(frame), true);  // nothing may follow it
}

void CWebSocketServer::Close(int connectionId, unsigned short code, const std::wstring& reason) {
    Close(connectionId, code, base::WideToAnsi(reason));
}

std::string CWebSocketServer::GetOrigin(int connectionId) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_peers.find(connectionId);
    // An unknown connection gives an empty string.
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
        // Messages still being reassembled are dropped when the server stops.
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
    // The deadline caps the whole head, not each read, so a client that sends a line now and then
    // is still cut off.
    reader.SetDeadline(m_handshakeTimeout);  // a head that trickles in cannot hold the slot

    std::map<std::string, std::string> headers;
    for (int lines = 0;; ++lines) {
        if (lines >= kMaxHeaderLines) {
            LogRefusal(connectionId, "more than " + std::to_string(kMaxHeaderLines) + " header lines");
            return false;
        }
        const std::string line = ReadHttpLine(reader);
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        // Lines without a colon, or that start with one, are skipped without ending the head.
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
    // The Upgrade value is compared in lower case, so "WebSocket" passes. The peer is not yet in
    // m_peers, so the close frame carries the whole reason.
    if (HeadOf(upgrade) != "websocket") {
        LogRefusal(connectionId, "no WebSocket upgrade: \"" + upgrade + "\"");
        Close(connectionId, 1002, "invalid Upgrade: " + upgrade);
        return false;
    }
    const std::string key = header("sec-websocket-key");
    if (key.empty()) {
        LogRefusal(connectionId, "no Sec-WebSocket-Key");
        Close(
            connectionId, 1002,
            "The WebSocket server speaks old WebSocket protocol, which is not supported by web-socket-js. It "
            "requires WebSocket protocol 13. Try newer version of the server if available.");
        return false;
    }
    const std::string versionText = header("sec-websocket-version");
    long version = 0;
    // Only 1 to 9 digits are parsed, which always fits a long. "13" passes; "7" and "13a" (read as
    // 0) get a 400 reply that names version 13.
    if (!versionText.empty() && versionText.size() < 10 &&
        std::all_of(versionText.begin(), versionText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        version = std::stol(versionText);
    if (version < 8) {
        LogRefusal(connectionId, "WebSocket version \"" + versionText + "\" is older than 8");
        SendRaw(connectionId,
                "HTTP/1.1 400 Bad Request\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n",
                true);
        return false;
    }

    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The peer is recorded before the 101 reply goes out, so Close and CloseSent already know
        // it when the listener's OnOpen runs.
        m_peers[connectionId] = CPeer{header("origin"), header("host"), false};
    }
    const std::string digest = Sha1(key + kAcceptGuid);
    std::string accept;
    Base64Encode(accept, digest.data(), static_cast<int>(digest.size()));
    SendRaw(connectionId,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
                accept + "\r\n\r\n",
            false);
    if (m_listener)
        m_listener->OnOpen(connectionId);
    return true;
}

void CWebSocketServer::OnDisconnect(int connectionId) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The partial message and the peer record are dropped before the listener hears of the
        // close.
        m_pending.erase(connectionId);
        m_peers.erase(connectionId);
    }
    if (m_listener)
        m_listener->OnClose(connectionId);
}

bool CWebSocketServer::OnIdle(int, int connectionId) {
    CDataBuffer ping;
    // An empty ping keeps an idle connection busy; returning true keeps it open.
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
        // 126 means a 16-bit length follows and 127 a 64-bit one, read most significant byte
        // first: 126 followed by 01 2C gives 300.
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
        // A length of 2^32 or more ends the connection without a close frame.
        if (length >= (uint64_t(1) << 32))
            return false;
        const uint64_t limit = m_maxMessage;
        // The limit is checked before any payload is read, so an oversized frame is never
        // buffered.
        if (length > limit) {
            LogTooBig(connectionId, length, limit);
            Close(connectionId, 1009, "Message too big");
            return false;
        }
        if (opcode >= 8 && length >= 126) {
            Close(connectionId, 1002, "Payload of control frame must be less than 126 bytes.");
            return false;
        }

        if (opcode == kContinuation) {
            // The payload goes straight into the message being reassembled.
            std::unique_ptr<CMessage> message;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                auto it = m_pending.find(connectionId);
                if (it != m_pending.end()) {
                    // The partial message is taken out of m_pending while its payload is read, so
                    // the lock is not held during the read; a non-final piece puts it back.
                    message = std::move(it->second);
                    m_pending.erase(it);
                }
            }
            if (!message) {
                Close(connectionId, 1003, "Continuation packet received when one is not required.");
                return false;
            }
            // The limit applies to the whole message, so fragments of 600 and 500 bytes fail a
            // limit of 1000.
            if (message->data.size() + length > limit) {
                LogTooBig(connectionId, message->data.size() + length, limit);
                Close(connectionId, 1009, "Message too big");
                return false;
            }
            if (!ReadPayload(reader, message->data, length, key, masked))
                return false;
            if (fin) {
                Deliver(connectionId, message->kind, std::move(message->data), response);
            } else {
                std::lock_guard<std::mutex> lock(m_lock);
                m_pending[connectionId] = std::move(message);
            }
            return true;
        }
        std::string payload;
        if (!ReadPayload(reader, payload, length, key, masked))
            return false;
        return Dispatch(connectionId, fin, opcode, payload, response);
    } catch (const std::exception& e) {
        LogFrameFailure(connectionId, e.what());
        return false;
    } catch (...) {
        LogFrameFailure(connectionId, "the reason is unknown");
        return false;
    }
}

bool CWebSocketServer::ReadPayload(CDataStreamReader& reader, std::string& into, uint64_t length,
                                   const unsigned char* key, bool masked) {
    // Reserved once: pages are only touched as bytes arrive, and no regrowth copies the block.
    const size_t start = into.size();
    const size_t end = start + static_cast<size_t>(length);
    into.reserve(end);
    while (into.size() < end) {
        const size_t done = into.size();
        const unsigned want = static_cast<unsigned>(std::min<size_t>(kReadChunk, end - done));
        into.resize(done + want);
        const unsigned got = reader.Read(&into[done], want);
        into.resize(done + got);
        // A read that returns nothing fails the payload, and into keeps the bytes read so far.
        if (got == 0)
            return false;  // nothing within the reader's time-out
    }
    if (masked)
        for (size_t i = start; i < end; ++i)
            into[i] = static_cast<char>(into[i] ^ key[(i - start) % 4]);
    return true;
}

bool CWebSocketServer::Dispatch(int connectionId, bool fin, int opcode, std::string& payload,
                                CDataBuffer& response) {
    if (opcode >= 8 && payload.size() >= 126) {
        Close(connectionId, 1002, "Payload of control frame must be less than 126 bytes.");
        return false;
    }
    switch (opcode) {
        case kText:
        case kBinary: {
            // kind 0 is text and 1 is binary, the values Deliver tests.
            const int kind = opcode == kText ? 0 : 1;
            if (fin) {
                bool pending;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    pending = m_pending.count(connectionId) != 0;
                }
                // A final text or binary frame while a fragmented message is pending gets a 1003
                // close, and the connection stays open until the peer answers.
                if (pending)
                    Close(connectionId, 1003, "Continuation packet required when one is not seen.");
                else
                    Deliver(connectionId, kind, std::move(payload), response);
                return true;
            }
            auto message = std::make_unique<CMessage>();
            message->kind = kind;
            message->data = std::move(payload);
            std::lock_guard<std::mutex> lock(m_lock);
            // A first fragment is kept under the connection id until a continuation with FIN
            // completes it.
            m_pending[connectionId] = std::move(message);
            return true;
        }
        case kClose: {
            // If the server sent its close first, the peer's close completes the handshake and
            // needs no answer.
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
            // The pong goes into response with the ping's payload.
            WriteFrame(response, payload.data(), static_cast<unsigned>(payload.size()), kPong);
            return true;
        case kPong:
            return true;
        default:
            Close(connectionId, 1002, "Received unknown opcode");
            // An unknown opcode gets a 1002 close, yet reading continues until the peer answers
            // it.
            return true;
    }
}

void CWebSocketServer::Deliver(int connectionId, int kind, std::string payload, CDataBuffer& response) {
    // After the server's close frame the peer's data is no longer taken.
    if (!m_listener || CloseSent(connectionId))
        return;
    if (kind == 1) {
        m_listener->OnBinary(connectionId, response, payload.data(), static_cast<unsigned>(payload.size()));
        return;
    }
    // Text is cut at its first zero byte, so "ab\0cd" reaches the listener as "ab".
    const size_t zero = payload.find('\0');
    if (zero != std::string::npos)
        payload.resize(zero);
    std::string reply;
    m_listener->OnUtf8Text(connectionId, reply, std::move(payload));
    // A listener that closed the connection in its answer sends nothing after the close frame.
    if (!CloseSent(connectionId))
        WriteTextFrame(response, reply);
}

}  // namespace comm
