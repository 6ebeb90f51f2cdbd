#include "core/base/XmlNesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/core/base/XmlParserDepth.h"
#include "tests/support/FuzzReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(XmlNestingTest, MeasuresWhatTheParserDescends) {
    const struct {
        const char* text;
        size_t depth;
    } cases[] = {
        {"", 0},
        {"plain text", 0},
        {"<?xml version=\"1.0\"?><a><b><c/></b></a>", 3},
        {"<a/><b><c></c><d><e/></d></b>", 3},
        {"<a><b/></a>", 2},  // an empty-element tag is a level of the parser too
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        {"<!DOCTYPE a><a x=\"<b>\" y='/>'><c/></a>", 2},
        {"<a x=\"/\"><b></b></a>", 2},
        // A processing instruction ends at its first '>', as does a '<' before no name.
        {"<?x ><a><a></a></a>", 2},
        {"<1'><a><a><a></a></a></a>'", 3},
        {"<a><?x ?><b></b></a>", 2},
        // In UTF-8 (a declaration naming no other encoding, or a byte-order mark) a lead byte
        // takes its whole sequence, whatever follows it: here the quote that would close x.
        {"<?xml version=\"1.0\"?><a x=\"\xe0\" y=\"><a><a><a><a></a></a></a></a>\"></a>", 5},
        {"\xef\xbb\xbf<a x=\"\xe0\" y=\"><a><a></a></a>\"></a>", 3},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xe0\" y=\"><a><a></a></a>\"></a>", 1},
        {"<a x=\"\xe0\" y=\"><a><a></a></a>\"></a>", 1},  // no declaration: byte by byte
        // ... and the '<' of an end tag in text, so that the elements after it nest.
        {"<?xml version=\"1.0\"?><a>\xe0</a><a>\xe0</a><a></a></a></a>", 3},
        // A character reference takes everything up to its ';', end tags too.
        {"<a>&#</a>#1;<a></a></a>", 2},
        // Damaged text counts every opening.
        {"<a><b><c", 3},
        {"<a x=\"unclosed><b><c>", 1},
    };
    for (const auto& c : cases) {
        const size_t scanned = base::XmlNestingDepth(c.text);
        EXPECT_EQ(scanned, c.depth) << c.text;
        for (const bool condense : {true, false})
            EXPECT_GE(scanned, xmltest::ParserDepth(c.text, condense)) << c.text;
    }
}

// The fuzz target's seeds and every input it once found, through its oracle.
TEST(XmlNestingTest, StoredFuzzInputsHold) {
    const auto folder = std::filesystem::path(GLIMMORA_SOURCE_DIR) / "tests/core/base/xml-nesting-seeds";
    EXPECT_GT(testutil::ReplayFuzzInputs({folder}, LLVMFuzzerTestOneInput), 0u);
}

TEST(XmlNestingTest, DeepTextIsMeasuredWithoutRecursion) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "<settings>";
    EXPECT_EQ(base::XmlNestingDepth(text), 200000u);
}

}  // namespace
