// Readers from which protocol code takes exact byte counts: CDataReader over a block in
// memory, and CDataStreamReader, which pulls bytes from one connection of a transport on
// demand with a time-out. IStreamReader is what a transport offers such a reader.
//
// Failures are std::runtime_error with fixed texts: "CDataReader reading to much data" (a
// memory reader read past its end), "socket disconected" (the stream's source failed) and
// "insufficient data" (ReadExact got nothing more).
#pragma once

#include <cstdint>

namespace comm {

class IStreamReader {
public:
    virtual ~IStreamReader() = default;
    // Receive into buffer with the transport's own receive time-out. False when the
    // connection failed; received is what arrived (0 when nothing came in time).
    virtual bool Receive(int socket, void* buffer, int size, int& received) = 0;
    // The same with the given time-out (-1: return once the peer pauses for about 100 ms).
    virtual bool ReceiveTimeout(int socket, void* buffer, int size, int& received, int timeoutMs) = 0;
};

class CDataReader {
public:
    // Reads a copy of size bytes.
    CDataReader(const void* bytes, unsigned size);
    virtual ~CDataReader();
    CDataReader(const CDataReader&) = delete;
    CDataReader& operator=(const CDataReader&) = delete;

    // Copies count bytes and returns count; throws when fewer remain (position unchanged).
    virtual unsigned Read(void* dst, unsigned count);
    // Reads count bytes, going on over partial reads; throws "insufficient data" when a read
    // brings nothing.
    void ReadExact(void* dst, unsigned count);

    unsigned GetPosition() const { return m_position; }

protected:
    CDataReader() = default;

    char* m_data = nullptr;  // owned, from the C heap
    unsigned m_size = 0;     // valid bytes (memory reader) or block capacity (stream reader)
    unsigned m_position = 0;
};

class CDataStreamReader : public CDataReader {
public:
    static constexpr int kDefaultTimeoutMs = 8000;
    enum FillResult { kFillTimeout = 0, kFillComplete = 1, kFillFailed = 2 };

    // source is not owned and must outlive the reader.
    CDataStreamReader(IStreamReader* source, int socket, int timeoutMs = kDefaultTimeoutMs);

    // Returns up to count bytes: fewer (maybe 0) when the rest did not arrive within the
    // reader's time-out; throws "socket disconected" when the source fails.
    unsigned Read(void* dst, unsigned count) override;
    // Receives count more bytes into the block without consuming them. With timeoutMs -1 a
    // pause of the peer ends the fill and counts as complete.
    int Fill(unsigned count, int timeoutMs);

    void SetTimeout(int timeoutMs) { m_timeout = timeoutMs; }
    // Bounds every later read to timeoutMs from now, however the bytes trickle in (-1: no
    // bound). Past it reads bring nothing more: a finite fill times out, a -1 fill completes.
    void SetDeadline(int timeoutMs);
    int GetTimeout() const { return m_timeout; }
    int GetSocket() const { return m_socket; }
    // Bytes received but not read yet.
    unsigned GetUnread() const { return m_filled - m_position; }

private:
    void MakeRoom(unsigned count);
    int FillBefore(unsigned count, int timeoutMs);

    IStreamReader* m_source;
    int m_socket;
    unsigned m_filled = 0;  // end of the valid bytes in the block
    int m_timeout;
    int64_t m_deadline = -1;  // steady clock, ms; -1: none
};

}  // namespace comm
