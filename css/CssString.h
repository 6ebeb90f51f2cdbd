// Compact texts of the document tree: a string of 16 bytes that holds up to 15 characters in
// place and longer ones in one heap block of their exact size (or reads them from its
// document's arena, see Borrow), and a list of such strings whose head is 16 bytes. Both read like
// std::string and std::vector<std::string>: they convert to std::string_view and std::string, compare with
// both, and copy deeply.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "CssString keeps its tag in the last byte");

class CssString {
public:
    static constexpr size_t npos = std::string_view::npos;
    static constexpr size_t kInline = 15;  // characters held in place

    CssString() noexcept { SetInlineSize(0); }
    explicit CssString(std::string_view text) { Init(text.data(), text.size()); }
    explicit CssString(const char* text) { Init(text, std::strlen(text)); }
    CssString(const std::string& text, size_t pos, size_t count);
    CssString(const CssString& other) { Init(other.data(), other.size()); }
    // Moving a borrowed string copies its text: only the string the arena's owner made borrows.
    CssString(CssString&& other) noexcept {
        if (other.IsBorrowed()) {
            Init(other.data(), other.size());
            return;
        }
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.SetInlineSize(0);
    }
    ~CssString() { Free(); }

    CssString& operator=(const CssString& other) { return assign(other.data(), other.size()); }
    CssString& operator=(CssString&& other) noexcept;
    CssString& operator=(std::string_view text) { return assign(text.data(), text.size()); }
    CssString& operator=(const std::string& text) { return assign(text.data(), text.size()); }
    CssString& operator=(const char* text) { return assign(text, std::strlen(text)); }

    CssString& assign(const char* text, size_t count);
    CssString& assign(const std::string& text, size_t pos, size_t count);
    void clear() { assign("", 0); }
    // Reads text (count characters and a NUL after them) without owning it: text must outlive
    // the string, as an arena's text outlives the nodes taken from the arena. Short texts are
    // copied in place (they need no NUL after them).
    void Borrow(const char* text, size_t count) {
        if (count <= kInline && !IsHeap()) {
            std::memmove(m_bytes, text, count);
            SetInlineSize(count);
            return;
        }
        BorrowLong(text, count);
    }

    const char* data() const { return IsPointer() ? HeapData() : m_bytes; }
    const char* c_str() const { return data(); }
    size_t size() const {
        return IsPointer() ? HeapSize() : kInline - static_cast<uint8_t>(m_bytes[kInline]);
    }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    char operator[](size_t i) const { return data()[i]; }
    char front() const { return data()[0]; }
    char back() const { return data()[size() - 1]; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }

    std::string_view view() const { return std::string_view(data(), size()); }
    std::string str() const { return std::string(data(), size()); }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }

    size_t find(std::string_view text, size_t pos = 0) const { return view().find(text, pos); }
    size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
    int compare(std::string_view text) const { return view().compare(text); }
    int compare(size_t pos, size_t count, std::string_view text) const {
        return view().compare(pos, count, text);
    }
    std::string substr(size_t pos, size_t count = npos) const {
        return std::string(view().substr(pos, count));
    }

private:
    static constexpr uint8_t kHeapTag = 0xFF;
    static constexpr uint8_t kBorrowedTag = 0xFE;
    static constexpr uint64_t kSizeMask = 0x00FFFFFFFFFFFFFFull;

    uint8_t Tag() const { return static_cast<uint8_t>(m_bytes[kInline]); }
    bool IsHeap() const { return Tag() == kHeapTag; }
    bool IsBorrowed() const { return Tag() == kBorrowedTag; }
    bool IsPointer() const { return Tag() >= kBorrowedTag; }
    void SetPointer(const char* text, size_t count, uint8_t tag) {
        std::memcpy(m_bytes, &text, sizeof text);
        const uint64_t word = static_cast<uint64_t>(count) | (static_cast<uint64_t>(tag) << 56);
        std::memcpy(m_bytes + 8, &word, sizeof word);
    }
    char* HeapData() const {
        char* p;
        std::memcpy(&p, m_bytes, sizeof p);
        return p;
    }
    size_t HeapSize() const {
        uint64_t word;
        std::memcpy(&word, m_bytes + 8, sizeof word);
        return static_cast<size_t>(word & kSizeMask);
    }
    void SetInlineSize(size_t size) {
        m_bytes[size] = '\0';
        m_bytes[kInline] = static_cast<char>(kInline - size);  // 0, the terminator, when full
    }
    void Init(const char* text, size_t count);
    void BorrowLong(const char* text, size_t count);
    void Free() {
        if (IsHeap())
            delete[] HeapData();
    }

    alignas(8) char m_bytes[16];
};

static_assert(sizeof(CssString) == 16, "CssString is meant to be 16 bytes");

inline bool operator==(const CssString& a, const CssString& b) {
    return a.view() == b.view();
}
inline bool operator==(const CssString& a, std::string_view b) {
    return a.view() == b;
}
inline bool operator==(std::string_view a, const CssString& b) {
    return a == b.view();
}
inline bool operator!=(const CssString& a, const CssString& b) {
    return !(a == b);
}
inline bool operator!=(const CssString& a, std::string_view b) {
    return !(a == b);
}
inline bool operator!=(std::string_view a, const CssString& b) {
    return !(a == b);
}
inline bool operator<(const CssString& a, const CssString& b) {
    return a.view() < b.view();
}
inline bool operator<(const CssString& a, std::string_view b) {
    return a.view() < b;
}
inline bool operator<(std::string_view a, const CssString& b) {
    return a < b.view();
}

std::string operator+(const std::string& a, const CssString& b);
std::string operator+(const CssString& a, const std::string& b);
std::string operator+(const char* a, const CssString& b);
std::string operator+(const CssString& a, const char* b);
std::string operator+(std::string&& a, const CssString& b);
std::string operator+(char a, const CssString& b);
std::string operator+(const CssString& a, char b);
std::ostream& operator<<(std::ostream& out, const CssString& text);

// A list of compact strings with a head of 16 bytes, sized to what it holds when it is filled
// by push_back from empty and then fitted (shrink_to_fit). A lone item is held in the head itself
// (most rules have one selector); more lie in room the list owns, or in room it borrows (see
// BorrowRoom): a copy or a move of such a list, or growth beyond the room, owns its items.
// Unlike a std::vector's, iterators and references do not survive moving the list.
class CssStringList {
public:
    using value_type = CssString;
    using iterator = CssString*;
    using const_iterator = const CssString*;

    CssStringList() noexcept { SetEmpty(); }
    CssStringList(std::initializer_list<std::string_view> items);
    CssStringList(const std::vector<std::string>& items);
    CssStringList(const CssStringList& other);
    CssStringList(CssStringList&& other) noexcept {
        SetEmpty();
        *this = std::move(other);
    }
    ~CssStringList();

    CssStringList& operator=(const CssStringList& other);
    CssStringList& operator=(CssStringList&& other) noexcept;
    CssStringList& operator=(const std::vector<std::string>& items);
    CssStringList& operator=(std::initializer_list<std::string_view> items);

    size_t size() const { return InPlace() ? 1 : m_list.size; }
    size_t capacity() const { return InPlace() ? 1 : m_list.capacity & kCountMask; }
    bool empty() const { return size() == 0; }
    CssString& operator[](size_t i) { return begin()[i]; }
    const CssString& operator[](size_t i) const { return begin()[i]; }
    CssString& at(size_t i);
    const CssString& at(size_t i) const;
    CssString& front() { return begin()[0]; }
    const CssString& front() const { return begin()[0]; }
    CssString& back() { return begin()[size() - 1]; }
    const CssString& back() const { return begin()[size() - 1]; }
    iterator begin() { return InPlace() ? &m_one : m_list.items; }
    iterator end() { return begin() + size(); }
    const_iterator begin() const { return InPlace() ? &m_one : m_list.items; }
    const_iterator end() const { return begin() + size(); }

    void push_back(std::string_view text) { emplace_back(text); }
    void push_back(const CssString& text) { emplace_back(text); }
    void push_back(CssString&& text) { emplace_back(std::move(text)); }
    template <class... Args>
    CssString& emplace_back(Args&&... args) {
        CssString item(std::forward<Args>(args)...);  // first: args may be the list's own
        if (IsBare())
            return *new (&m_one) CssString(std::move(item));
        Reserve(size() + 1, true);
        new (m_list.items + m_list.size) CssString(std::move(item));
        return m_list.items[m_list.size++];
    }
    iterator insert(const_iterator at, std::string_view text);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator from, const_iterator to);
    void clear();
    void reserve(size_t count) { Reserve(count, false); }
    void shrink_to_fit();

    // An empty list takes room for count items that it does not own: the room must outlive the
    // list, as an arena's room outlives the nodes taken from the arena.
    void BorrowRoom(void* room, size_t count);

    std::vector<std::string> ToVector() const;
    operator std::vector<std::string>() const { return ToVector(); }

private:
    // The head is a list when the top byte of its capacity, the byte a string in place keeps
    // its tag in, reads 0x2_ (owned room) or 0x3_ (borrowed room): no string's tag does.
    static constexpr uint32_t kListMark = 0x20000000u;
    static constexpr uint32_t kBorrowedRoom = 0x10000000u;
    static constexpr uint32_t kCountMask = 0x0FFFFFFFu;  // the most items a list holds
    struct List {
        CssString* items;
        uint32_t size;
        uint32_t capacity;  // with kListMark, and kBorrowedRoom when the room is not owned
    };

    bool InPlace() const {
        uint8_t tag;
        std::memcpy(&tag, reinterpret_cast<const char*>(this) + 15, 1);
        return (tag & 0xE0) != 0x20;
    }
    // An empty list without room: the next item goes in place.
    bool IsBare() const { return !InPlace() && m_list.size == 0 && (m_list.capacity & kCountMask) == 0; }
    void SetEmpty() { m_list = List{nullptr, 0, kListMark}; }
    // Room for count items; with grow, room doubles to get there. The items leave the head.
    void Reserve(size_t count, bool grow);
    // Frees a list's owned room (not its items) and leaves the list empty and bare.
    void FreeRoom() {
        if (!InPlace() && (m_list.capacity & kBorrowedRoom) == 0)
            ::operator delete(m_list.items);
        SetEmpty();
    }

    union {
        List m_list;
        CssString m_one;
    };
};

static_assert(sizeof(CssStringList) == 16, "CssStringList is meant to be 16 bytes");

bool operator==(const CssStringList& a, const CssStringList& b);
bool operator==(const CssStringList& a, const std::vector<std::string>& b);
bool operator==(const std::vector<std::string>& a, const CssStringList& b);
inline bool operator!=(const CssStringList& a, const CssStringList& b) {
    return !(a == b);
}
inline bool operator!=(const CssStringList& a, const std::vector<std::string>& b) {
    return !(a == b);
}
inline bool operator!=(const std::vector<std::string>& a, const CssStringList& b) {
    return !(a == b);
}

// Appends to parts the non-empty stretches of text between any of the separator characters
// (the whole text when there are none), as base::Split does, without copying them.
void SplitCssText(std::string_view text, std::string_view separators, std::vector<std::string_view>& parts);

// The first position from pos on whose character is one of kMarks; the text's size when none is.
// Sixteen characters are looked at a time where the processor can.
template <char... kMarks>
size_t FindCssMark(std::string_view text, size_t pos) {
#if defined(__SSE2__)
    for (; pos + 16 <= text.size(); pos += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chars, _mm_set1_epi8(kMarks)))), ...);
        if (const int bits = _mm_movemask_epi8(hits))
            return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
    }
#endif
    while (pos < text.size() && ((text[pos] != kMarks) && ...))
        ++pos;
    return pos;
}

// How many characters of text are one of kMarks, sixteen looked at a time where the processor can.
template <char... kMarks>
size_t CountCssMarks(std::string_view text) {
    size_t count = 0;
    size_t pos = 0;
#if defined(__SSE2__)
    // Each byte of sums counts the hits in its column, for up to 255 rounds at a time.
    while (pos + 16 <= text.size()) {
        __m128i sums = _mm_setzero_si128();
        for (int round = 0; round < 255 && pos + 16 <= text.size(); ++round, pos += 16) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
            __m128i hits = _mm_setzero_si128();
            ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chars, _mm_set1_epi8(kMarks)))), ...);
            sums = _mm_sub_epi8(sums, hits);  // a hit is -1
        }
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
                 static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    }
#endif
    for (; pos < text.size(); ++pos)
        count += ((text[pos] == kMarks) || ...);
    return count;
}

// A set of byte values, for scanning quickly past the characters a reader has no use for.
struct CssCharSet {
    bool has[256];
    constexpr explicit CssCharSet(const char* chars) : has() {
        for (; *chars; ++chars)
            has[static_cast<unsigned char>(*chars)] = true;
    }
    constexpr bool operator()(char c) const { return has[static_cast<unsigned char>(c)]; }
};
