// A small blocking HTTP/1.1 client: one Request sends one GET, reads the response header and
// streams the body (of a known length, chunked, or up to the end of the connection) into a
// result. A body of known length that breaks off is resumed with a "Range" request on a new
// connection. "http" and "https" URLs are spoken; https certificates are verified against the
// system's trusted roots (and an extra CA file of the request, when given).
//
// The request classes hold what is sent; the result classes take what comes back: a text
// result collects the body in memory, a binary result writes it to "<name>.download" and
// renames it to the name only after a complete response with status 200 or 206.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/base/Event.h"
#include "core/comm/DataBuffer.h"

namespace comm {

class CCommClientSocketBase;
class CDataStreamReader;

class CHttpSocketClient {
public:
    // Bits of ParseUrl's `wanted`.
    enum UrlPart { kScheme = 16, kHost = 8, kPath = 4, kFragment = 2, kPunctuation = 1 };

    // What the result's `outcome` records.
    enum Outcome {
        kOutcomeNone = 0,      // the result is that of Finish
        kOutcomeConnect = 1,   // the host could not be reached (or TLS refused it)
        kOutcomeRefused = 3,   // cancelled, an unknown transfer coding, or a binary result whose status was
                               // neither 200 nor 206
        kOutcomeWrite = 4,     // the result refused the body, or the finished file could not be renamed
        kOutcomeNoHost = 5,    // the request could not be built (no host, unknown scheme)
        kOutcomeProtocol = 6,  // sending or reading a response failed, or the body broke off for good
    };

    // Time limits in milliseconds; the defaults are the protocol's own, tests shorten them.
    struct Timeouts {
        int headerLineMs = 3000;   // header lines after the status line
        int lengthBodyMs = 3000;   // blocks of a body with Content-Length
        int chunkedBodyMs = 6000;  // chunks
        int untilCloseMs = 1000;   // a body read until the connection ends
        int maxResumes = 5;        // resumes in a row that bring no new bytes before giving up
    };

    class CHttpResquestBase {
    public:
        virtual ~CHttpResquestBase() = default;
        // The text of the "Accept" header.
        virtual std::string Accept() const = 0;

        int64_t rangeStart = 0;                     // first byte asked for when resuming
        std::string ifUnmodifiedSince;              // the first response's Last-Modified text
        int64_t rangeEnd = 0;                       // the second number of the Range header
        const base::CEvent* cancelEvent = nullptr;  // when set, the connect or transfer stops
        int connectTimeoutMs = 8000;                // for each address of the host
        int receiveTimeoutMs = 8000;
        int sendTimeoutMs = 30000;
        std::string userAgent;  // "" sends the default product token
        std::string caFile;     // https: a PEM file of further trusted roots
    };

    class CHttpResquestText : public CHttpResquestBase {
    public:
        std::string Accept() const override { return "text/html,application/xhtml+xml,application/xml"; }
    };

    class CHttpResquestBinary : public CHttpResquestBase {
    public:
        std::string Accept() const override { return "*/*"; }
    };

    class CHttpResultBase {
    public:
        // Takes the next size bytes of the body.
        virtual bool Write(const char* data, int size) = 0;
        // The body has ended; the result is the result of the whole request.
        virtual bool Finish() = 0;
        // Makes offset the position of the next Write.
        virtual bool Seek(unsigned offset) = 0;

        // name in lower case; false when the header is absent.
        bool GetHeader(const std::string& name, std::string& value) const;

        int status = 0;
        std::string reason;
        std::map<std::string, std::string> headers;  // lower-case name -> first value
        int outcome = kOutcomeNone;

    protected:
        CHttpResultBase() = default;
        ~CHttpResultBase() = default;  // each result type is destroyed as itself
    };

    class CHttpResultText : public CHttpResultBase {
    public:
        bool Write(const char* data, int size) override;
        bool Finish() override { return true; }
        bool Seek(unsigned offset) override;

        std::string body;
    };

    class CHttpResultBinary : public CHttpResultBase {
    public:
        CHttpResultBinary(const std::string& folder, const std::string& fileName);
        ~CHttpResultBinary();  // closes a file still open and leaves it in place
        CHttpResultBinary(const CHttpResultBinary&) = delete;
        CHttpResultBinary& operator=(const CHttpResultBinary&) = delete;

        bool Write(const char* data, int size) override;
        bool Finish() override;
        bool Seek(unsigned offset) override;

        std::string GetTempPath() const { return m_folder + m_tempName; }
        std::string GetFilePath() const { return m_folder + m_fileName; }

    private:
        FILE* m_file = nullptr;
        std::string m_tempName;  // fileName + ".download"
        std::string m_fileName;
        std::string m_folder;  // ends with '/'
    };

    CHttpSocketClient();
    explicit CHttpSocketClient(const Timeouts& timeouts) : m_timeouts(timeouts) {}
    virtual ~CHttpSocketClient() = default;

    // Runs the whole exchange on the calling thread; the result of result.Finish(), or false on
    // any failure (outcome then says which). Never throws.
    bool Request(const char* url, CHttpResultBase& result, CHttpResquestBase& request);

    // The parts of url named by `wanted` (see UrlPart), joined in the order scheme, host, path,
    // fragment; kPunctuation adds ':', "//", '/' and '#'.
    static std::string ParseUrl(const std::string& url, int wanted);
    // The request text: request line, headers and the empty line. False when url has no host.
    static bool BuildRequest(const std::string& url, const CHttpResquestBase& request, CDataBuffer& out);
    // The default product token sent as User-Agent.
    static const char* DefaultUserAgent();

    // Why the last request failed (the socket's or TLS's words, the server's status, what was
    // wrong with the response); "" after a success. Each failure but a cancel is also logged.
    const std::string& GetLastFailureReason() const { return m_failure; }

private:
    // Sets the result's outcome and keeps reason; false.
    bool Fail(CHttpResultBase& result, int outcome, std::string reason);
    bool RunRequest(const std::string& url, CHttpResultBase& result, CHttpResquestBase& request);
    // Connects (again) and sends the request; reads the response header into result.
    bool Exchange(const std::string& url, CHttpResultBase& result, CHttpResquestBase& request,
                  std::unique_ptr<CCommClientSocketBase>& socket, std::unique_ptr<CDataStreamReader>& reader,
                  bool& connected);
    bool ReadResponseHeader(CDataStreamReader& reader, CHttpResultBase& result, int firstTimeoutMs);
    bool ReadLengthBody(const std::string& url, uint64_t length, CHttpResultBase& result,
                        CHttpResquestBase& request, std::unique_ptr<CCommClientSocketBase>& socket,
                        std::unique_ptr<CDataStreamReader>& reader);
    bool ReadChunkedBody(CDataStreamReader& reader, CHttpResultBase& result,
                         const CHttpResquestBase& request);
    bool ReadUntilClose(CDataStreamReader& reader, CHttpResultBase& result, const CHttpResquestBase& request);

    Timeouts m_timeouts;
    std::string m_failure;
};

}  // namespace comm
