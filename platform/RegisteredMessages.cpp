/*
 * Hands out message numbers from a mutex-guarded map in order of first registration: the first
 * name gets 0xC000, the next 0xC001.
 */
#include "platform/RegisteredMessages.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

constexpr int kFirstMessage = 0xC000;
constexpr int kLastMessage = 0xFFFF;

struct MessageTable {
    std::mutex mutex;
    std::map<std::string, int> numbers;
};

MessageTable& Table() {
    static MessageTable table;
    return table;
}

}  // namespace

int RegisterMessageName(const std::string& name) {
    if (name.empty())
        return 0;
    MessageTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto it = table.numbers.find(name);
    if (it != table.numbers.end())
        return it->second;
    const int number = kFirstMessage + static_cast<int>(table.numbers.size());
    // At most 0x4000 names fit; once full, a new name gets 0 and is not stored, so the count stays
    // the same.
    if (number > kLastMessage)
        return 0;
    table.numbers.emplace(name, number);
    return number;
}

}  // namespace platform
