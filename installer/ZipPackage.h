// Applies a whole ZIP archive to a folder as one change. Every entry is checked first (its name,
// that it is not encrypted, its size and CRC, and what already stands at its place in the
// folder); only then are the files written beside their targets and renamed over them. A package
// that would leave the program to be started afterwards unable to run is refused as well. A
// failure at any point leaves the folder as it was.
#pragma once

#include <string>
#include <vector>

#include "installer/ZipExtractor.h"

namespace installer {

struct ZipPackageResult {
    unsigned code = kZipOk;            // kZipOk or the code of the first failure
    std::vector<std::string> entries;  // the entries applied, in archive order
    std::string failedEntry;           // the stored name of the entry that failed, if any
    std::string reason;                // what failed, in words
};

// program: the file started once the package is applied ("" for none).
ZipPackageResult ApplyZipPackage(CZipExtractor& zip, const std::string& destination,
                                 const std::string& program = "");

}  // namespace installer
