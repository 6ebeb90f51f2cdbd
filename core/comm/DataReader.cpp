/*
 * CDataReader reads a private malloc copy of the bytes in order and throws on reading past the
 * end. CDataStreamReader pulls bytes from a socket through its source's ReceiveTimeout into a
 * growing buffer. Its Read fills what is missing, then copies out whatever arrived. Fill waits per
 * call; once SetDeadline set a deadline, it goes to FillBefore, which keeps to it.
 */
#include "core/comm/DataReader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/base/MonotonicClock.h"

namespace comm {

CDataReader::CDataReader(const void* bytes, unsigned size) {
    if (size > 0) {
        m_data = static_cast<char*>(std::malloc(size));
        if (!m_data)
            throw std::bad_alloc();
        std::memcpy(m_data, bytes, size);
        m_size = size;
    }
}

CDataReader::~CDataReader() {
    std::free(m_data);
}

unsigned CDataReader::Read(void* dst, unsigned count) {
    // m_position never passes m_size, so the subtraction cannot wrap.
    if (count > m_size - m_position)
        throw std::runtime_error("CDataReader reading to much data");
    if (count > 0)
        std::memcpy(dst, m_data + m_position, count);
    m_position += count;
    return count;
}

void CDataReader::ReadExact(void* dst, unsigned count) {
    char* out = static_cast<char*>(dst);
    unsigned done = 0;
    // Repeats Read until count bytes arrived; a Read that returns 0 ends it with an exception.
    while (done < count) {
        const unsigned got = Read(out + done, count - done);
        if (got == 0)
            throw std::runtime_error("insufficient data");
        done += got;
    }
}

CDataStreamReader::CDataStreamReader(IStreamReader* source, int socket, int timeoutMs)
    : m_source(source), m_socket(socket), m_timeout(timeoutMs) {}

void CDataStreamReader::MakeRoom(unsigned count) {
    // Example with size 4096, filled 4000 and position 3000: for count 500 the 1000 unread bytes
    // move to the front (position 0, filled 1000); for count 3500 the block grows to filled plus
    // count, 7500, without compacting.
    if (uint64_t(m_filled) + count <= m_size)
        return;
    const unsigned unread = m_filled - m_position;
    if (uint64_t(unread) + count <= m_size) {
        std::memmove(m_data, m_data + m_position, unread);
        m_position = 0;
        m_filled = unread;
        return;
    }
    const uint64_t wanted = uint64_t(m_filled) + count;
    if (wanted > UINT32_MAX)
        throw std::length_error("CDataStreamReader too large");
    void* block = std::realloc(m_data, static_cast<size_t>(wanted));
    if (!block)
        throw std::bad_alloc();
    m_data = static_cast<char*>(block);
    m_size = static_cast<unsigned>(wanted);
}

void CDataStreamReader::SetDeadline(int timeoutMs) {
    // An absolute time on the monotonic clock; a negative time-out means no deadline (-1).
    m_deadline = timeoutMs < 0 ? -1 : base::MonotonicMs() + timeoutMs;
}

int CDataStreamReader::Fill(unsigned count, int timeoutMs) {
    if (count == 0)
        return kFillComplete;
    MakeRoom(count);
    if (m_deadline >= 0)
        return FillBefore(count, timeoutMs);
    // With timeoutMs -1 a receive that brings nothing counts as complete and Read returns fewer
    // bytes; otherwise it is a time-out. Elapsed time is taken off the rest: with 500 ms and a
    // first chunk after 200 ms, the next receive waits 300.
    unsigned missing = count;
    int remaining = timeoutMs;
    int64_t start = base::MonotonicMs();
    for (;;) {
        int received = 0;
        const int ask = static_cast<int>(std::min<unsigned>(missing, INT_MAX));
        if (!m_source->ReceiveTimeout(m_socket, m_data + m_filled, ask, received, remaining))
            return kFillFailed;
        if (received <= 0)
            return timeoutMs == -1 ? kFillComplete : kFillTimeout;
        m_filled += static_cast<unsigned>(received);
        missing -= static_cast<unsigned>(received);
        if (missing == 0)
            return kFillComplete;
        if (timeoutMs != -1) {
            const int64_t now = base::MonotonicMs();
            const int64_t elapsed = now - start;
            if (elapsed > remaining)
                return kFillTimeout;
            remaining -= static_cast<int>(elapsed);
            start = now;
        }
    }
}

// Fill under a deadline: each receive waits at most until the deadline, and a -1 fill waits
// in 100 ms slices so that a peer that never pauses still meets it.
int CDataStreamReader::FillBefore(unsigned count, int timeoutMs) {
    // The end is the earlier of the deadline and now plus timeoutMs.
    const int64_t end = timeoutMs < 0 ? m_deadline : std::min(m_deadline, base::MonotonicMs() + timeoutMs);
    unsigned missing = count;
    for (;;) {
        const int64_t left = end - base::MonotonicMs();
        if (left <= 0)
            return timeoutMs == -1 ? kFillComplete : kFillTimeout;
        const int wait = static_cast<int>(timeoutMs == -1 ? std::min<int64_t>(left, 100) : left);
        int received = 0;
        const int ask = static_cast<int>(std::min<unsigned>(missing, INT_MAX));
        if (!m_source->ReceiveTimeout(m_socket, m_data + m_filled, ask, received, wait))
            return kFillFailed;
        if (received <= 0 && timeoutMs == -1)
            return kFillComplete;  // the peer paused
        m_filled += static_cast<unsigned>(std::max(received, 0));
        missing -= static_cast<unsigned>(std::max(received, 0));
        if (missing == 0)
            return kFillComplete;
    }
}

unsigned CDataStreamReader::Read(void* dst, unsigned count) {
    // Only a failed fill throws; a time-out or a pause returns fewer than count. Example: 10 bytes
    // unread and count 30 asks Fill for 20.
    unsigned unread = m_filled - m_position;
    if (unread < count) {
        if (Fill(count - unread, m_timeout) == kFillFailed)
            throw std::runtime_error("socket disconected");
        unread = m_filled - m_position;
    }
    const unsigned n = std::min(count, unread);
    if (n > 0)
        std::memcpy(dst, m_data + m_position, n);
    m_position += n;
    return n;
}

}  // namespace comm
