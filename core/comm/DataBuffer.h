// A growable byte block from the C heap in which requests, responses and frames are built.
// It grows in 1024-byte steps and keeps its bytes when it grows; the destructor frees it, and
// Free() may be called earlier to release the block.
#pragma once

#include <cstdint>

namespace comm {

struct CDataBuffer {
    char* data = nullptr;   // null while empty
    uint32_t capacity = 0;  // size of the block
    uint32_t length = 0;    // bytes in use

    CDataBuffer() = default;
    ~CDataBuffer() { Free(); }
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;
    CDataBuffer(CDataBuffer&& other) noexcept;
    CDataBuffer& operator=(CDataBuffer&& other) noexcept;

    // Each append throws std::length_error when the block would pass 4 GiB and std::bad_alloc
    // when memory runs out; the bytes held stay as they were.
    void Append(const void* bytes, unsigned count);
    // The text without its terminator; an empty text appends nothing.
    void AppendString(const char* text);
    // printf-style; the result without its terminator.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendByte(unsigned char value);
    // Two bytes, most significant first.
    void AppendUInt16(unsigned short value);
    void Free();

private:
    void Reserve(uint64_t extra);
};

}  // namespace comm
