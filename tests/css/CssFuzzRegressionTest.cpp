// Replays the fuzz target's seeds and every input it once crashed on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "tests/support/FuzzReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(CssFuzzRegression, StoredInputsParse) {
    const auto folder = std::filesystem::path(GLIMMORA_SOURCE_DIR) / "tests/css";
    EXPECT_GT(
        testutil::ReplayFuzzInputs({folder / "fuzz-seeds", folder / "fuzz-crashes"}, LLVMFuzzerTestOneInput),
        0u);
}
