/*
 * Implements CDataBuffer's growth, appends and moves on the C heap. Every append reaches Append
 * and then Reserve, which rounds growth up to 1024-byte steps and checks the 32-bit limit before
 * reallocating. A move hands the block over and leaves the source empty.
 */
#include "core/comm/DataBuffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace comm {

namespace {
constexpr uint64_t kStep = 1024;
}

CDataBuffer::CDataBuffer(CDataBuffer&& other) noexcept
    : data(other.data), capacity(other.capacity), length(other.length) {
    other.data = nullptr;
    other.capacity = other.length = 0;
}

CDataBuffer& CDataBuffer::operator=(CDataBuffer&& other) noexcept {
    // The self-move check keeps Free from releasing the block about to be kept.
    if (this != &other) {
        Free();
        data = other.data;
        capacity = other.capacity;
        length = other.length;
        other.data = nullptr;
        other.capacity = other.length = 0;
    }
    return *this;
}

void CDataBuffer::Reserve(uint64_t extra) {
    // Sums in 64 bits so length plus extra cannot wrap. Example: length 1000, capacity 1024, extra
    // 100 gives needed 1100 and missing 76, rounded up to 1024, so grown is 2048. A throw comes
    // before realloc, and a failed realloc keeps the old block, so held bytes are unchanged.
    const uint64_t needed = uint64_t(length) + extra;
    if (needed <= capacity)
        return;
    const uint64_t missing = needed - capacity;
    const uint64_t grown = capacity + (missing + kStep - 1) / kStep * kStep;
    if (grown > UINT32_MAX)
        throw std::length_error("CDataBuffer too large");
    void* block = std::realloc(data, static_cast<size_t>(grown));
    if (!block)
        throw std::bad_alloc();
    data = static_cast<char*>(block);
    capacity = static_cast<uint32_t>(grown);
}

void CDataBuffer::Append(const void* bytes, unsigned count) {
    if (count == 0 || !bytes)
        return;
    Reserve(count);
    std::memcpy(data + length, bytes, count);
    length += count;
}

void CDataBuffer::AppendString(const char* text) {
    if (text)
        Append(text, static_cast<unsigned>(std::strlen(text)));
}

void CDataBuffer::AppendFormat(const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The first vsnprintf, on a copy of the list, only measures, because a va_list cannot be
    // reused once consumed. The scratch gets one extra byte for the terminator, which is not
    // appended. An empty result or a format error appends nothing.
    va_list probe;
    va_copy(probe, args);
    const int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed > 0) {
        std::vector<char> scratch(static_cast<size_t>(needed) + 1);
        std::vsnprintf(scratch.data(), scratch.size(), format, args);
        va_end(args);
        Append(scratch.data(), static_cast<unsigned>(needed));
        return;
    }
    va_end(args);
}

void CDataBuffer::AppendByte(unsigned char value) {
    Append(&value, 1);
}

void CDataBuffer::AppendUInt16(unsigned short value) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value & 0xFF)};
    Append(bytes, 2);
}

void CDataBuffer::Free() {
    std::free(data);
    data = nullptr;
    capacity = length = 0;
}

}  // namespace comm
