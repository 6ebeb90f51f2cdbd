// The filter over a value megabytes long (a data: address): matched where the value's texts lie,
// never copied whole on the user-interface thread.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/AllocationCount.h"
#include "tests/views/GridTestSupport.h"

using gridtest::GridFixture;

namespace {

TEST(GridFilter, ALongValueIsMatchedWithoutACopyOfIt) {
    const size_t length = 4'000'000;
    const std::string css = ".logo { background: url(data:image/png;base64," + std::string(length, 'A') +
                            "-tail) no-repeat; width: 1px }\nnav { top: 0 }\n";
    // The value as read (its tokens not yet asked for), then as tokens.
    for (const bool tokens : {false, true}) {
        GridFixture f(css);
        if (tokens) {
            const auto* declaration = static_cast<const css_attribute_tag*>(
                static_cast<const css_rule_tag*>(f.document.root->children[0])->children[0]);
            ASSERT_GT(declaration->parts.size(), 1u);
        }
        struct Case {
            const char* filter;
            const char* rows;
        } cases[] = {
            {"tail", "R(.logo)[D(background|*) -D(width|1px) -+P] -R(nav)[-D(top|0) -+P] -+R"},
            {"no-rep", "R(.logo)[D(background|*) -D(width|1px) -+P] -R(nav)[-D(top|0) -+P] -+R"},
            {"na, ba", "R(.logo)[D(background|*) -D(width|1px) -+P] R(nav)[D(top|0) +P] -+R"},
            {"aaa", "-R(.logo)[-D(background|*) -D(width|1px) -+P] -R(nav)[-D(top|0) -+P] -+R"},
        };
        for (const Case& c : cases) {
            size_t largest;
            {
                testsupport::AllocationCount count;
                f.grid.ApplyFilter(c.filter);
                largest = count.Largest();
            }
            std::string rows = f.Dump();
            // The long value itself is not compared.
            const size_t start = rows.find("D(background|");
            ASSERT_NE(start, std::string::npos);
            const size_t end = rows.find(" no-repeat)", start) + 10;
            rows.replace(start + 13, end - start - 13, "*");
            EXPECT_EQ(rows, c.rows) << c.filter << (tokens ? " (tokens)" : "");
            EXPECT_LT(largest, 64u * 1024) << c.filter << (tokens ? " (tokens)" : "");
        }
    }
}

}  // namespace
