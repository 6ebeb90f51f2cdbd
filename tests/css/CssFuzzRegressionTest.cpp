// Replays the fuzz target's seeds and every input it once crashed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(CssFuzzRegression, StoredInputsParse) {
    int replayed = 0;
    for (const char* dir : {"fuzz-seeds", "fuzz-crashes"}) {
        const auto folder = std::filesystem::path(GLIMMORA_SOURCE_DIR) / "tests/css" / dir;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
