// Real published style sheets read as the reference parser reads them.
#include "tests/css/CssReferenceTest.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace csstest;

namespace {

// Formats row i as "depth kind text", or "(none)" when i is -1 or past the end, as happens when
// one list is a prefix of the other.
std::string Show(const std::vector<Row>& rows, long i) {
    if (i < 0 || i >= static_cast<long>(rows.size()))
        return "(none)";
    return std::to_string(rows[i].depth) + " " + rows[i].kind + " " + rows[i].text;
}

}  // namespace

// Each sheet must parse, and postcss must give over 50 rows, so an empty dump cannot pass; the two
// row lists must then match.
TEST(CssReference, PublishedStyleSheetsMatchPostcss) {
    for (const auto& path : PublishedStyleSheets()) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path)) << "npm packages missing: run scripts/setup.sh";
        CCSSParser doc;
        ASSERT_TRUE(doc.LoadFile(path, nullptr));
        const auto ours = RowsOf(doc.root);
        const auto reference = ReferenceRows(path);
        ASSERT_GT(reference.size(), 50u);
        const long at = FirstDifference(ours, reference);
        EXPECT_EQ(at, -1) << "rows " << ours.size() << " vs " << reference.size()
                          << "; first difference:\n  ours:    " << Show(ours, at)
                          << "\n  postcss: " << Show(reference, at);
    }
}
