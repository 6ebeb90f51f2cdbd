/*
 * Replays every regular file of the given folders through a fuzz target's entry, one child process
 * per file, and records a test failure naming any file whose child result is non-zero. The file is
 * read in the parent; the child only calls the entry, and in a sanitizer build reports leaks as
 * its result.
 */
#include "tests/support/FuzzReplay.h"

#include <gtest/gtest.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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
#if defined(__SANITIZE_ADDRESS__)
                // The child never reaches the exit's leak check: what the input leaked is looked
                // for here.
                return __lsan_do_recoverable_leak_check() ? 1 : 0;
#else
                return 0;
#endif
            });
            // Counted even when it fails; the entry's own return value is ignored.
            EXPECT_EQ(result, 0) << "the stored input " << file.path().string() << " fails";
            ++replayed;
        }
    return replayed;
}

}  // namespace testutil
