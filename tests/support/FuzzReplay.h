// Replays stored fuzz inputs (a target's seeds and the inputs it once failed on) through the
// target's entry, each in a child process of its own, so that an input that aborts the target
// fails the test by its file's name and the rest still run (in a sanitizer build, one that leaks
// too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace testutil {

using FuzzEntry = int (*)(const uint8_t* data, size_t size);

// Runs every file of folders through entry; each one that fails is a test failure naming it.
// How many files were replayed.
size_t ReplayFuzzInputs(const std::vector<std::filesystem::path>& folders, FuzzEntry entry);

}  // namespace testutil
