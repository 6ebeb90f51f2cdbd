#include "tests/support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace testutil {

size_t ReplayFuzzInputs(const std::vector<std::filesystem::path>& folders, FuzzEntry entry) {
    size_t replayed = 0;
    for (const std::filesystem::path& folder : folders)
        for (const auto& file : std::filesystem::directory_iterator(folder)) {
            if (!file.is_regular_file())
                continue;
            const std::string data = ReadFile(file.path().string());
            const int result = RunInChild([&] {
                entry(reinterpret_cast<const uint8_t*>(data.data()), data.size());
                return 0;
            });
            EXPECT_EQ(result, 0) << "the stored input " << file.path().string() << " fails";
            ++replayed;
        }
    return replayed;
}

}  // namespace testutil
