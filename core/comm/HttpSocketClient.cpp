/*
 * Fetches a URL with one HTTP/1.1 GET over a plain or TLS client socket and hands the body to a
 * result object. Request wraps RunRequest and turns exceptions and cancels into an outcome and a
 * reason, logged unless cancelled. RunRequest checks the URL by building the request text once;
 * Exchange then connects, sends and reads the response head through a CDataStreamReader tied to
 * the socket. The body is read by Content-Length, by chunks or until nothing more arrives, and
 * Finish puts it in place. A length body that breaks off is fetched again on a new connection, as
 * a range from just before where it stopped or as a whole.
 */
#include "core/comm/HttpSocketClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/base/FailureLog.h"
#include "core/base/PathHelpers.h"
#include "core/base/StringHelpers.h"
#include "core/comm/CommClientSocket.h"
#include "core/comm/DataReader.h"
#include "core/comm/TlsClientSocket.h"

#ifndef GLIMMORA_USER_AGENT
#define GLIMMORA_USER_AGENT "Glimmora"
#endif

namespace comm {

namespace {

// Passed to Connect as the channel of every connection.
const char kChannel[] = "{B91F3B6B-E844-46AE-9BEE-37BBBBDF94E1}";
const char kTrimmed[] = " \t\r\n";
// Length bodies and until-close bodies are read in blocks of this size, and a resumed length body
// writes its last block again.
const unsigned kBlock = 512;
// Chunks start with a buffer of this size, grown for a larger chunk up to kMaxChunkBuffer; a chunk
// larger than the buffer is read in pieces.
const unsigned kChunkBuffer = 2048;
const unsigned kMaxChunkBuffer = 64 * 1024;
// Counts every byte of the response head, CR and LF included.
const size_t kMaxHeaderBytes = 64 * 1024;
// A chunk size line that reaches this length without an LF is treated as cut off.
const size_t kMaxSizeLine = 1024;
const uint64_t kMaxChunkSize = 0x7fffffff;
const uint64_t kMaxLength = 0xffffffffull;  // results are positioned with 32-bit offsets

// What SplitUrl finds after the scheme: host and path come from a "//" form, path alone from a
// leading '/', relative from anything else.
struct UrlParts {
    std::string scheme;
    std::string host;
    bool hasPath = false;  // "//host/..." or "/..."
    std::string path;      // after its leading '/'
    std::string relative;  // a path without a leading '/'
    bool hasFragment = false;
    std::string fragment;
};

UrlParts SplitUrl(std::string text) {
    UrlParts parts;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) {
        parts.hasFragment = true;
        parts.fragment = text.substr(hash + 1);
        text.erase(hash);
    }
    const size_t blank = text.find(' ');
    if (blank != std::string::npos)
        text.erase(blank);

    size_t at = 0;
    for (;;) {
        size_t end = text.find_first_of("/#?", at);
        if (end == std::string::npos)
            end = text.size();
        // Control characters before the first '/', '#' or '?' are dropped.
        std::string stretch;
        for (size_t i = at; i < end; ++i) {
            const char c = text[i];
            if (c != '\t' && c != '\n' && c != '\v' && c != '\r')
                stretch += c;
        }
        // The stretch is rebuilt without tab, LF, VT and CR, and end moves back by the dropped
        // count, so the colon search stays inside it.
        text = text.substr(0, at) + stretch + text.substr(end);
        end = at + stretch.size();
        const size_t colon = text.find(':', at);
        // A ':' after the first '/', '#' or '?' is no scheme separator: "a/b:c" has no scheme and
        // becomes relative.
        if (colon == std::string::npos || colon >= end)
            break;
        const std::string scheme = text.substr(at, colon - at);
        at = colon + 1;
        if (base::ToLowerCopy(scheme) == "url")
            continue;
        parts.scheme = scheme;
        break;
    }
    const std::string rest = text.substr(at);
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        // Without a further '/' the whole rest is the host, and hasPath stays false.
        parts.host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (slash != std::string::npos) {
            parts.hasPath = true;
            parts.path = rest.substr(slash + 1);
        }
    } else if (!rest.empty() && rest[0] == '/') {
        parts.hasPath = true;
        parts.path = rest.substr(1);
    } else {
        parts.relative = rest;
    }
    return parts;
}

bool HasLineBreak(const std::string& text) {
    // The three-character string holds the NUL, so a zero byte also counts as a line break.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Decimal digits only, within limit.
bool ParseDecimal(std::string text, uint64_t limit, uint64_t& value) {
    base::Trim(text, kTrimmed);
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the sum below cannot
    // wrap before the limit check.
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= limit;
}

bool IsSet(const base::CEvent* event) {
    return event && event->IsSet();
}

// The URL as the log shows it: no user name or password, no query.
std::string LoggableUrl(std::string url) {
    url = url.substr(0, url.find_first_of("?#"));
    const size_t start = url.find("//");
    const size_t at = url.find('@', start == std::string::npos ? 0 : start);
    // An '@' is only removed when it stands before the first '/' after the "//", so an '@' in the
    // path stays.
    if (start != std::string::npos && at != std::string::npos && at < url.find('/', start + 2))
        url.erase(start + 2, at + 1 - (start + 2));
    return url;
}

// Reads count bytes; false when fewer arrive or the connection fails.
bool ReadExactly(CDataStreamReader& reader, char* out, unsigned count) {
    unsigned done = 0;
    while (done < count) {
        // A Read that returns 0 means the reader's time-out passed; a source failure throws
        // instead and reaches the caller's handler.
        const unsigned got = reader.Read(out + done, count - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at the path is not reported as a regular
    // file and is not removed by the callers.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- results ----

bool CHttpSocketClient::CHttpResultBase::GetHeader(const std::string& name, std::string& value) const {
    // ReadResponseHeader stores names lower-cased, so look-ups must use lower-case names.
    const auto found = headers.find(name);
    if (found == headers.end())
        return false;
    value = found->second;
    return true;
}

bool CHttpSocketClient::CHttpResultText::Write(const char* data, int size) {
    if (size > 0)
        body.append(data, static_cast<size_t>(size));
    return true;
}

bool CHttpSocketClient::CHttpResultText::Seek(unsigned offset) {
    // Only shortens: an offset past the text fails, and the resize drops the bytes that a resumed
    // part will bring again.
    if (offset > body.size())
        return false;
    body.resize(offset);
    return true;
}

// The body is written to fileName plus ".download" in folder, and Finish renames it to fileName.
CHttpSocketClient::CHttpResultBinary::CHttpResultBinary(const std::string& folder,
                                                        const std::string& fileName)
    : m_tempName(fileName + ".download"), m_fileName(fileName), m_folder(folder) {
    base::NormalizePath(m_folder);
    if (m_folder.back() != '/')
        m_folder += '/';  // a folder whose name holds a '.'
}

CHttpSocketClient::CHttpResultBinary::~CHttpResultBinary() {
    if (m_file)
        fclose(m_file);
}

bool CHttpSocketClient::CHttpResultBinary::Write(const char* data, int size) {
    // The temporary file is made on the first Write, even one of zero bytes. A regular file left
    // there is removed first; O_EXCL with O_NOFOLLOW makes the open fail if anything else, a link
    // included, still stands at the path.
    if (!m_file) {
        const std::string temp = GetTempPath();
        if (IsRegularFile(temp))
            unlink(temp.c_str());
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        m_file = fdopen(fd, "wb");
        if (!m_file) {
            close(fd);
            return false;
        }
    }
    if (size <= 0)
        return true;
    return fwrite(data, 1, static_cast<size_t>(size), m_file) == static_cast<size_t>(size);
}

bool CHttpSocketClient::CHttpResultBinary::Seek(unsigned offset) {
    if (!m_file)
        return false;
    const long position = ftell(m_file);
    // Seeking is only allowed back to, or at, the current end; with no file yet there is nothing
    // to seek.
    if (position < 0 || offset > static_cast<unsigned long>(position))
        return false;
    if (offset == static_cast<unsigned long>(position))
        return true;
    if (fflush(m_file) != 0 || fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0)
        return false;
    if (ftell(m_file) != static_cast<long>(offset))
        return false;
    // What lay beyond the offset is fetched again; a shorter new body must not keep the old tail.
    return ftruncate(fileno(m_file), static_cast<off_t>(offset)) == 0;
}

bool CHttpSocketClient::CHttpResultBinary::Finish() {
    if (!m_file)
        return false;
    // The data are flushed and synced before closing, and the file is closed in any case; a failed
    // sync or close makes written false.
    bool written = fflush(m_file) == 0 && fsync(fileno(m_file)) == 0;
    written = fclose(m_file) == 0 && written;
    m_file = nullptr;
    const std::string temp = GetTempPath();
    // A status other than 200 or 206 discards the download as kOutcomeRefused before the write
    // result is looked at, so RunRequest reports the status.
    if (status != 200 && status != 206) {
        unlink(temp.c_str());
        outcome = kOutcomeRefused;
        return false;
    }
    const std::string target = GetFilePath();
    if (!written) {
        unlink(temp.c_str());
        outcome = kOutcomeWrite;
        return false;
    }
    // Only a regular file at the target is removed before the rename.
    if (IsRegularFile(target))
        unlink(target.c_str());
    if (rename(temp.c_str(), target.c_str()) != 0) {
        outcome = kOutcomeWrite;
        return false;
    }
    outcome = kOutcomeNone;
    return true;
}

CHttpSocketClient::CHttpSocketClient() : m_timeouts() {}

// ---- URL and request text ----

std::string CHttpSocketClient::ParseUrl(const std::string& url, int wanted) {
    const UrlParts parts = SplitUrl(url);
    const bool punctuation = (wanted & kPunctuation) != 0;
    std::string result;
    if ((wanted & kScheme) && !parts.scheme.empty())
        result += parts.scheme + (punctuation ? ":" : "");
    if ((wanted & kHost) && !parts.host.empty())
        result += (punctuation ? "//" : "") + parts.host;
    if (wanted & kPath) {
        if (parts.hasPath)
            result += (punctuation ? "/" : "") + parts.path;
        else if (!parts.relative.empty())
            result += parts.relative;
        else
            result += "/";
    }
    if ((wanted & kFragment) && parts.hasFragment)
        result += (punctuation ? "#" : "") + parts.fragment;
    return result;
}

const char* CHttpSocketClient::DefaultUserAgent() {
    return GLIMMORA_USER_AGENT;
}

bool CHttpSocketClient::BuildRequest(const std::string& url, const CHttpResquestBase& request,
                                     CDataBuffer& out) {
    const UrlParts parts = SplitUrl(url);
    if (parts.host.empty())
        return false;
    // A URL without any path asks for the root.
    const std::string path = parts.hasPath ? parts.path : parts.relative;
    // An empty user agent in the request falls back to the built-in default.
    const std::string agent = request.userAgent.empty() ? DefaultUserAgent() : request.userAgent;
    // Range and If-Unmodified-Since go out together, only with a nonzero start and a nonempty
    // date; ReadLengthBody sets these fields when it resumes.
    const bool range = request.rangeStart != 0 && !request.ifUnmodifiedSince.empty();
    // Nothing from outside may end a header line early.
    if (HasLineBreak(parts.host) || HasLineBreak(path) || HasLineBreak(agent) ||
        (range && HasLineBreak(request.ifUnmodifiedSince)))
        return false;
    out.AppendString("GET /");
    out.AppendString(path.c_str());
    out.AppendString(" HTTP/1.1\r\n");
    out.AppendFormat("Host: %s\r\n", parts.host.c_str());
    out.AppendString("Connection: Keep-Alive\r\n");
    out.AppendString(("Accept: " + request.Accept() + "\r\n").c_str());
    out.AppendFormat("User-Agent: %s\r\n", agent.c_str());
    if (range) {
        out.AppendFormat("Range: bytes=%lld-%lld\r\n", static_cast<long long>(request.rangeStart),
                         static_cast<long long>(request.rangeEnd));
        out.AppendFormat("If-Unmodified-Since: %s\r\n", request.ifUnmodifiedSince.c_str());
    }
    out.AppendString("\r\n");
    return true;
}

// ---- the exchange ----

bool CHttpSocketClient::Request(const char* url, CHttpResultBase& result, CHttpResquestBase& request) {
    m_failure.clear();
    bool ok = false;
    try {
        // A null url is treated as empty, which fails the host check.
        ok = RunRequest(url ? url : "", result, request);
    } catch (const std::exception& error) {
        m_failure = error.what();
    } catch (...) {
        m_failure = "an unexpected error";
    }
    if (ok)
        return true;
    // A set cancel event wins over any other failure: the outcome becomes kOutcomeRefused, the
    // reason "cancelled", and nothing is logged.
    if (IsSet(request.cancelEvent)) {
        result.outcome = kOutcomeRefused;
        m_failure = "cancelled";
    }
    // A failure that set no outcome is reported as a protocol failure.
    if (result.outcome == kOutcomeNone)
        result.outcome = kOutcomeProtocol;
    if (m_failure.empty())
        m_failure = "the request failed";
    if (!IsSet(request.cancelEvent))
        base::LogFailure("http", "GET " + LoggableUrl(url ? url : ""), m_failure);
    return false;
}

// Records outcome and reason and returns false, so callers can return its result directly.
bool CHttpSocketClient::Fail(CHttpResultBase& result, int outcome, std::string reason) {
    result.outcome = outcome;
    m_failure = std::move(reason);
    return false;
}

bool CHttpSocketClient::ReadResponseHeader(CDataStreamReader& reader, CHttpResultBase& result,
                                           int firstTimeoutMs) {
    // The status line waits with the request's receive time-out; once it has arrived, headerLineMs
    // applies to the remaining lines.
    reader.SetTimeout(firstTimeoutMs);
    std::vector<std::string> lines;
    std::string line;
    size_t total = 0;
    bool ended = false;
    for (;;) {
        char c = 0;
        unsigned got = 0;
        try {
            got = reader.Read(&c, 1);
        } catch (const std::exception&) {
            got = 0;
        }
        // A time-out or a failed read ends the loop; without the empty line the head counts as
        // incomplete below.
        if (got == 0)
            break;
        if (++total > kMaxHeaderBytes) {
            m_failure = "the response header is too long";
            return false;
        }
        // A zero byte ends the head as if the empty line had come.
        if (c == '\0') {
            ended = true;
            break;
        }
        if (c == '\r') {
            char next = 0;
            try {
                got = reader.Read(&next, 1);
            } catch (const std::exception&) {
                got = 0;
            }
            if (got == 0)
                break;
            ++total;
            if (next != '\n')
                continue;  // a CR not followed by LF is dropped with the byte after it
            if (line.empty()) {
                ended = true;
                break;
            }
            lines.push_back(line);
            line.clear();
            if (lines.size() == 1)
                reader.SetTimeout(m_timeouts.headerLineMs);
            continue;
        }
        line += c;
    }
    if (!line.empty())
        lines.push_back(line);
    // A header cut off before its empty line is not a response to act on.
    if (!ended || lines.empty()) {
        m_failure = "no complete response header arrived";
        return false;
    }

    const std::string& first = lines[0];
    // The failure text is set before the checks, so each early return below carries it, and it is
    // cleared once the status parses. Example: "HTTP/1.1 404 Not Found" gives status 404 and
    // reason "Not Found".
    m_failure = "not an HTTP status line: " + first;
    if (first.compare(0, 5, "HTTP/") != 0)
        return false;
    const size_t blank = first.find(' ');
    if (blank == std::string::npos)
        return false;
    const size_t second = first.find(' ', blank + 2);
    if (second == std::string::npos)
        return false;
    const std::string code = first.substr(blank + 1, second - blank - 1);
    uint64_t status = 0;
    if (!ParseDecimal(code, 999, status))
        return false;
    m_failure.clear();
    result.status = static_cast<int>(status);
    result.reason = first.substr(second + 1);

    result.headers.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
        // Lines without a ':' are skipped.
        const size_t colon = lines[i].find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lines[i].substr(0, colon);
        std::string value = lines[i].substr(colon + 1);
        base::Trim(name, kTrimmed);
        base::ToLower(name);
        base::Trim(value, kTrimmed);
        result.headers.emplace(name, value);  // a repeated header keeps its first value
    }
    return true;
}

bool CHttpSocketClient::Exchange(const std::string& url, CHttpResultBase& result, CHttpResquestBase& request,
                                 std::unique_ptr<CCommClientSocketBase>& socket,
                                 std::unique_ptr<CDataStreamReader>& reader, bool& connected) {
    // The reader goes before the socket because it holds the socket as its source; both are
    // replaced on every call, resumes included.
    connected = false;
    reader.reset();
    socket.reset();
    const UrlParts parts = SplitUrl(url);
    const std::string scheme = base::ToLowerCopy(parts.scheme);
    const bool tls = scheme == "https";
    std::string address = parts.host;
    // An explicit port is used; otherwise the scheme's own.
    if (address.find(':') == std::string::npos)
        address += tls ? ":443" : ":80";
    if (tls)
        socket.reset(new CTlsClientSocket(request.caFile));
    else
        socket.reset(new CCommClientSocketBase());
    socket->SetReceiveTimeout(request.receiveTimeoutMs);
    socket->SetSendTimeout(request.sendTimeoutMs);
    socket->SetConnectTimeout(request.connectTimeoutMs);
    socket->SetCancelEvent(request.cancelEvent);
    if (!socket->Connect(base::AnsiToWide(address), kChannel)) {
        // Whatever stands before an '@' (a user name, a password) stays out of the reason.
        m_failure = "connecting to " + address.substr(address.rfind('@') + 1) + ": " + socket->GetLastError();
        return false;
    }
    // From here on, RunRequest counts a failure as a protocol failure rather than a connect
    // failure.
    connected = true;
    CDataBuffer text;
    if (!BuildRequest(url, request, text)) {
        m_failure = "the request cannot be built";
        return false;
    }
    if (!socket->SendBuffer(text)) {
        m_failure = "sending the request: " + socket->GetLastError();
        return false;
    }
    reader.reset(
        new CDataStreamReader(socket.get(), socket->GetSocket(), CDataStreamReader::kDefaultTimeoutMs));
    // The reader starts with the default time-out, but ReadResponseHeader sets its own at once.
    return ReadResponseHeader(*reader, result, request.receiveTimeoutMs);
}

bool CHttpSocketClient::RunRequest(const std::string& url, CHttpResultBase& result,
                                   CHttpResquestBase& request) {
    // Seek(0) empties a text result; a binary result without a file refuses it, and the return is
    // ignored.
    result.Seek(0);
    result.outcome = kOutcomeNone;

    const UrlParts parts = SplitUrl(url);
    const std::string scheme = base::ToLowerCopy(parts.scheme);
    CDataBuffer probe;
    // Building the request into a discarded buffer checks the host and header texts before any
    // connection is made.
    if ((!scheme.empty() && scheme != "http" && scheme != "https") || !BuildRequest(url, request, probe)) {
        return Fail(result, kOutcomeNoHost, "the URL names no host, or a scheme other than http and https");
    }

    std::unique_ptr<CCommClientSocketBase> socket;
    std::unique_ptr<CDataStreamReader> reader;
    bool connected = false;
    if (!Exchange(url, result, request, socket, reader, connected)) {
        if (IsSet(request.cancelEvent))
            return Fail(result, kOutcomeRefused, "cancelled");
        result.outcome = connected ? kOutcomeProtocol : kOutcomeConnect;
        return false;
    }
    reader->SetTimeout(CDataStreamReader::kDefaultTimeoutMs);

    std::string value;
    // Content-Length wins over Transfer-Encoding; a zero length reads nothing and goes straight to
    // Finish.
    if (result.GetHeader("content-length", value)) {
        uint64_t length = 0;
        if (!ParseDecimal(value, kMaxLength, length)) {
            return Fail(result, kOutcomeProtocol, "an unreadable Content-Length: " + value);
        }
        if (length > 0 && !ReadLengthBody(url, length, result, request, socket, reader))
            return false;
    } else if (result.GetHeader("transfer-encoding", value)) {
        if (base::ToLowerCopy(value) != "chunked") {
            return Fail(result, kOutcomeRefused, "an unknown transfer coding: " + value);
        }
        if (!ReadChunkedBody(*reader, result, request))
            return false;
    } else {
        // With neither header, the body runs until a read brings nothing within untilCloseMs.
        if (!ReadUntilClose(*reader, result, request))
            return false;
    }

    if (IsSet(request.cancelEvent)) {
        return Fail(result, kOutcomeRefused, "cancelled");
    }
    // Finish decides the final outcome: a refused status, or a failed file step, as kOutcomeWrite.
    if (result.Finish())
        return true;
    return Fail(result, result.outcome,
                result.outcome == kOutcomeRefused
                    ? "status " + std::to_string(result.status) + " " + result.reason
                    : "the finished body could not be put in place");
}

bool CHttpSocketClient::ReadLengthBody(const std::string& url, uint64_t length, CHttpResultBase& result,
                                       CHttpResquestBase& request,
                                       std::unique_ptr<CCommClientSocketBase>& socket,
                                       std::unique_ptr<CDataStreamReader>& reader) {
    std::string lastModified;
    result.GetHeader("last-modified", lastModified);
    uint64_t total = length;
    uint64_t received = 0;
    uint64_t best = 0;  // the most bytes any connection has brought
    // The count resets only when received passes best, so breaks that keep falling back to the
    // same place use up maxResumes.
    int resumesWithoutProgress = 0;
    const unsigned block = static_cast<unsigned>(std::min<uint64_t>(kBlock, total));
    char buffer[kBlock];
    reader->SetTimeout(m_timeouts.lengthBodyMs);

    while (received < total) {
        if (IsSet(request.cancelEvent))
            return true;  // the caller reports the cancel
        const unsigned want = static_cast<unsigned>(std::min<uint64_t>(block, total - received));
        unsigned got = 0;
        try {
            got = reader->Read(buffer, want);
        } catch (const std::exception&) {
            got = 0;
        }
        if (got > 0) {
            if (!result.Write(buffer, static_cast<int>(got))) {
                return Fail(result, kOutcomeWrite, "the result refused the body");
            }
            received += got;
            if (received > best) {
                best = received;
                resumesWithoutProgress = 0;
            }
            continue;
        }

        // The body broke off: fetch the rest on a new connection, the last block again.
        if (IsSet(request.cancelEvent))
            return true;
        if (++resumesWithoutProgress > m_timeouts.maxResumes) {
            return Fail(result, kOutcomeProtocol,
                        "the body broke off after " + std::to_string(received) + " of " +
                            std::to_string(total) + " bytes, and resuming brought no more");
        }
        // Example: total 10000 and a break at 3000 give offset 2500, so the new request asks for
        // bytes=2500-10000 and writes the last 500 bytes again. A break at 300 gives offset 0 and
        // no Range header, so only a 200 reply is accepted.
        uint64_t offset = received >= block ? received - block : 0;
        request.rangeStart = static_cast<int64_t>(offset);
        request.rangeEnd = static_cast<int64_t>(total);
        request.ifUnmodifiedSince = lastModified;
        // Without a Last-Modified value no Range is sent, so only the whole body can be accepted.
        const bool rangeSent = offset != 0 && !lastModified.empty();
        bool connected = false;
        // Exchange replaces the status and headers in result with those of the new response.
        if (!Exchange(url, result, request, socket, reader, connected)) {
            return Fail(result, kOutcomeProtocol, "resuming the body: " + m_failure);
        }
        std::string value;
        uint64_t newLength = 0;
        const bool hasLength =
            result.GetHeader("content-length", value) && ParseDecimal(value, kMaxLength, newLength);
        if (rangeSent && result.status == 206) {
            // The part must start where asked and belong to the same whole.
            std::string range;
            result.GetHeader("content-range", range);
            const std::string expected = "bytes " + std::to_string(offset) + "-";
            const size_t slash = range.rfind('/');
            uint64_t whole = 0;
            const bool sameWhole =
                slash != std::string::npos &&
                (range.substr(slash + 1) == "*" ||
                 (ParseDecimal(range.substr(slash + 1), kMaxLength, whole) && whole == total));
            if (range.compare(0, expected.size(), expected) != 0 || !sameWhole || !hasLength ||
                newLength != total - offset) {
                return Fail(result, kOutcomeProtocol, "the resumed part does not continue the body");
            }
        } else if (result.status == 200 && hasLength && newLength > 0) {
            // The whole body again: start over rather than write it at the offset.
            offset = 0;
            total = newLength;
            result.GetHeader("last-modified", lastModified);
        } else {
            return Fail(result, kOutcomeProtocol,
                        "the resumed response is neither the part asked for nor the whole body (status " +
                            std::to_string(result.status) + ")");
        }
        // Nothing written yet leaves nothing to position (a binary result has no file then).
        if (received > 0 && !result.Seek(static_cast<unsigned>(offset))) {
            return Fail(result, kOutcomeWrite, "the result could not be positioned for the resumed part");
        }
        // received goes back to the offset, so the loop reads the repeated block again before
        // moving on.
        received = offset;
        reader->SetTimeout(m_timeouts.lengthBodyMs);
    }
    return true;
}

bool CHttpSocketClient::ReadChunkedBody(CDataStreamReader& reader, CHttpResultBase& result,
                                        const CHttpResquestBase& request) {
    reader.SetTimeout(m_timeouts.chunkedBodyMs);
    std::vector<char> buffer(kChunkBuffer);
    try {
        for (;;) {
            if (IsSet(request.cancelEvent))
                return true;
            // The size line, up to CR LF (a NUL also ends it).
            std::string line;
            bool complete = false;
            for (;;) {
                char c = 0;
                if (reader.Read(&c, 1) == 0)
                    break;
                // The CR before the LF stays in line; the hex parse below stops at it.
                if (c == '\0' || c == '\n') {
                    complete = true;
                    break;
                }
                if (line.size() >= kMaxSizeLine)
                    break;
                line += c;
            }
            uint64_t size = 0;
            size_t digits = 0;
            // Hex digits are read up to the first other character, so anything after them, such as
            // an extension after ';', is ignored. Example: "1a;x\r" gives 26.
            while (digits < line.size() && isxdigit(static_cast<unsigned char>(line[digits]))) {
                const char c = static_cast<char>(tolower(line[digits]));
                size = size * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                // The loop stops as soon as the value passes kMaxChunkSize, which also keeps it
                // from overflowing.
                if (size > kMaxChunkSize)
                    break;
                ++digits;
            }
            // A body that breaks off before its last chunk is a failure, never a short success.
            if (!complete || digits == 0 || size > kMaxChunkSize) {
                return Fail(result, kOutcomeProtocol, "a chunk size line is malformed or cut off");
            }
            if (size == 0)
                return true;  // trailer lines are not read
            // The buffer grows to the chunk size, up to kMaxChunkBuffer; larger chunks are read in
            // buffer-sized pieces.
            if (size > buffer.size())
                buffer.resize(static_cast<size_t>(std::min<uint64_t>(size, kMaxChunkBuffer)));
            uint64_t left = size;
            while (left > 0) {
                const unsigned piece = static_cast<unsigned>(std::min<uint64_t>(left, buffer.size()));
                if (!ReadExactly(reader, buffer.data(), piece)) {
                    return Fail(result, kOutcomeProtocol, "the body broke off within a chunk");
                }
                if (!result.Write(buffer.data(), static_cast<int>(piece))) {
                    return Fail(result, kOutcomeWrite, "the result refused the body");
                }
                left -= piece;
            }
            char end[2];
            if (!ReadExactly(reader, end, 2) || end[0] != '\r' || end[1] != '\n') {
                return Fail(result, kOutcomeProtocol, "a chunk does not end with CR LF");
            }
        }
    } catch (const std::exception&) {
        return Fail(result, kOutcomeProtocol, "the chunked body broke off");
    }
}

bool CHttpSocketClient::ReadUntilClose(CDataStreamReader& reader, CHttpResultBase& result,
                                       const CHttpResquestBase& request) {
    // Exceptions from Read are not caught here; they reach Request, which records their text as
    // the reason.
    reader.SetTimeout(m_timeouts.untilCloseMs);
    char buffer[kBlock];
    for (bool first = true;; first = false) {
        // Cancel is not checked before the first read; a cancel returns true, and RunRequest
        // reports it.
        if (!first && IsSet(request.cancelEvent))
            return true;
        const unsigned got = reader.Read(buffer, kBlock);
        // A read that brings nothing within untilCloseMs ends the body, which is then accepted as
        // complete.
        if (got == 0)
            return true;
        if (!result.Write(buffer, static_cast<int>(got))) {
            return Fail(result, kOutcomeWrite, "the result refused the body");
        }
    }
}

}  // namespace comm
