/*
 * Tests CCommandLineParser against a fixed set of declared parameters. Declare registers them, and
 * Parse splits a command-line string into results for declared names and free arguments for
 * everything else. ResultsOf reads the results back in order. Table-driven cases cover quoting,
 * names without case, values joined to names and typed values. Error cases check the thrown type
 * and what was stored before it. Further tests cover resets between parses, reads out of range and
 * the declaration limit.
 */
#include "core/base/CommandLineParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Results = std::vector<std::pair<std::string, std::string>>;
using Args = std::vector<std::string>;

// The declarations of the main program and the installer, plus one of each checked type.
void Declare(CCommandLineParser& parser) {
    // The second argument false declares a switch without a value; names given alone take a value,
    // as -config does below.
    parser.AddParameter(CCommandLineParameter("/update_cleanup", false));
    parser.AddParameter(CCommandLineParameter("/uninstall", false));
    parser.AddParameter(CCommandLineParameter("-config"));
    parser.AddParameter(CCommandLineParameter("-src"));
    parser.AddParameter(CCommandLineParameter("-dst"));
    parser.AddParameter(CCommandLineParameter("-run"));
    parser.AddParameter(CCommandLineParameter("-run_args"));
    // -n and -b take values checked as integer and boolean. -x passes the number 7 as its type,
    // and the error table shows it rejecting "anything" with WrongTypeException.
    parser.AddParameter(CCommandLineParameter("-n", true, CCommandLineParameter::kInteger));
    parser.AddParameter(CCommandLineParameter("-b", true, CCommandLineParameter::kBoolean));
    parser.AddParameter(CCommandLineParameter("-x", true, 7));
}

// Copies each stored result's name and value in index order, so comparisons see both the order and
// the declared spelling.
Results ResultsOf(const CCommandLineParser& parser) {
    Results results;
    for (int i = 0; i < parser.GetResultCount(); ++i)
        results.emplace_back(parser.GetResult(i).name, parser.GetResult(i).value);
    return results;
}

struct ParseCase {
    const char* text;
    Results results;
    Args freeArguments;
};

// Test names show the command line, cut to letters, digits and blanks.
void PrintText(const char* text, std::ostream* out) {
    *out << '[';
    // The cast to unsigned char keeps isalnum defined for bytes above 127; a text of only
    // punctuation prints as empty brackets.
    for (const char* c = text; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == ' ')
            *out << *c;
    *out << ']';
}

// GoogleTest finds this overload for the parameter type, so a failing case prints its cut command
// line.
void PrintTo(const ParseCase& c, std::ostream* out) {
    PrintText(c.text, out);
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GivesResultsAndFreeArguments) {
    CCommandLineParser parser;
    Declare(parser);
    ASSERT_NO_THROW(parser.Parse(GetParam().text));
    EXPECT_EQ(ResultsOf(parser), GetParam().results);
    EXPECT_EQ(parser.GetFreeArguments(), GetParam().freeArguments);
}

// In the long case, the quote after a back slash ends the -dst value with the slash kept. -run
// then reads /opt/My unquoted, and /update_cleanup becomes the value of -run_args rather than a
// switch. Below, -config=x.xml keeps the equals sign, and 12abc passes as an integer.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{"", {}, {}}, ParseCase{"    ", {}, {}},
        // A quoted folder that ends in a back slash keeps it; the next value reads normally.
        ParseCase{
            R"(-src "/tmp/up date/p.zip" -dst "/opt/My Apps/Glimmora\" -run /opt/My -run_args /update_cleanup)",
            {{"-src", "/tmp/up date/p.zip"},
             {"-dst", "/opt/My Apps/Glimmora\\"},
             {"-run", "/opt/My"},
             {"-run_args", "/update_cleanup"}},
            {}},
        // Names compare without case; the result carries the declared name.
        ParseCase{"/UNINSTALL", {{"/uninstall", ""}}, {}},
        ParseCase{"  /update_cleanup   a.css  ", {{"/update_cleanup", ""}}, {"a.css"}},
        // Free arguments: plain, quoted without blanks, quoted with blanks (one argument, quotes kept).
        ParseCase{R"(a.css "b.css" "/home/u/my site/c d.css" e.css)",
                  {},
                  {"a.css", "\"b.css\"", "\"/home/u/my site/c d.css\"", "e.css"}},
        ParseCase{R"("/a b/c"d e)", {}, {"\"/a b/c\"d", "e"}},
        ParseCase{R"("/no end quote)", {}, {"\"/no end quote"}},
        ParseCase{"tab\tseparated", {}, {"tab\tseparated"}},
        ParseCase{"/etc/x.css /uninstall", {{"/uninstall", ""}}, {"/etc/x.css"}},
        // A value in the same token as the name is taken from right after the name.
        ParseCase{"-config=x.xml", {{"-config", "=x.xml"}}, {}},
        ParseCase{"-configmy.xml", {{"-config", "my.xml"}}, {}},
        ParseCase{R"(-config "my settings.xml" f.css)", {{"-config", "my settings.xml"}}, {"f.css"}},
        ParseCase{"-n 0 -b YES", {{"-n", "0"}, {"-b", "YES"}}, {}},
        ParseCase{"-n 12abc -b 1", {{"-n", "12abc"}, {"-b", "1"}}, {}},
        ParseCase{"-b false", {{"-b", "false"}}, {}}));

struct ErrorCase {
    const char* text;
    // The parse step is a callable, so each case names its own exception type through Throws<E>.
    std::function<void(CCommandLineParser&, const std::string&)> parse;
    Results resultsBefore;
    Args freeBefore;
};

template <typename E>
std::function<void(CCommandLineParser&, const std::string&)> Throws() {
    // EXPECT_THROW records a failure without aborting, so the test still compares what was stored.
    return [](CCommandLineParser& parser, const std::string& text) { EXPECT_THROW(parser.Parse(text), E); };
}

void PrintTo(const ErrorCase& c, std::ostream* out) {
    PrintText(c.text, out);
}

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ThrowsAndKeepsWhatCameBefore) {
    CCommandLineParser parser;
    Declare(parser);
    // Results and free arguments parsed before the bad token stay, e.g. "a.css /uninstall -config"
    // keeps /uninstall and a.css.
    GetParam().parse(parser, GetParam().text);
    EXPECT_EQ(ResultsOf(parser), GetParam().resultsBefore);
    EXPECT_EQ(parser.GetFreeArguments(), GetParam().freeBefore);
}

// A repeat that differs only in case counts twice, and an empty quoted value counts as missing.
// Text joined to a switch that takes no value, as in /uninstallx, makes the name unknown. 00 is no
// integer and 01 is no boolean.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseErrorTest,
    ::testing::Values(
        ErrorCase{"-config", Throws<ValueExpectedException>(), {}, {}},
        ErrorCase{
            "a.css /uninstall -config", Throws<ValueExpectedException>(), {{"/uninstall", ""}}, {"a.css"}},
        ErrorCase{R"(-config "")", Throws<ValueExpectedException>(), {}, {}},
        ErrorCase{"/uninstall /Uninstall", Throws<DoubleParametersException>(), {{"/uninstall", ""}}, {}},
        ErrorCase{"-config a -CONFIG b", Throws<DoubleParametersException>(), {{"-config", "a"}}, {}},
        ErrorCase{"/uninstallx", Throws<UnknownParameterException>(), {}, {}},
        ErrorCase{"/update_cleanup=1", Throws<UnknownParameterException>(), {}, {}},
        ErrorCase{"-n abc", Throws<WrongTypeException>(), {}, {}},
        ErrorCase{"-n 00", Throws<WrongTypeException>(), {}, {}},
        ErrorCase{"-b maybe", Throws<WrongTypeException>(), {}, {}},
        ErrorCase{"-b 01", Throws<WrongTypeException>(), {}, {}},
        ErrorCase{"/uninstall -x anything", Throws<WrongTypeException>(), {{"/uninstall", ""}}, {}}));

TEST(CommandLineParserTest, ExceptionTexts) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {WrongTypeException().what(), "Wrong parameter type is used"},
        {ValueExpectedException().what(), "Value was expected, but none was given"},
        {UnknownParameterException().what(), "Unknown parameters are used"},
        {DoubleParametersException().what(), "Parameters are used twice"},
    };
    for (const auto& [actual, expected] : texts)
        EXPECT_EQ(actual, expected);
    // Callers catch them by value as std::exception.
    CCommandLineParser parser;
    Declare(parser);
    // The catch through const std::exception& shows ValueExpectedException derives from
    // std::exception.
    try {
        parser.Parse("-config");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Value was expected, but none was given");
    }
}

TEST(CommandLineParserTest, ResultsResetButFreeArgumentsStay) {
    CCommandLineParser parser;
    Declare(parser);
    // The second parse clears the /uninstall result but appends b.css after a.css.
    parser.Parse("/uninstall a.css");
    parser.Parse("b.css");
    EXPECT_EQ(parser.GetResultCount(), 0);
    EXPECT_EQ(parser.GetFreeArguments(), (Args{"a.css", "b.css"}));
    // Index 2 lies past the two free arguments and yields an empty string.
    EXPECT_EQ(parser.GetFreeArgument(2), "");
}

TEST(CommandLineParserTest, OutOfRangeResultIsTheEmptyRecord) {
    CCommandLineParser parser;
    Declare(parser);
    parser.Parse("-config x");
    // Only index 0 holds a result, so -1 and 1 both return the default record: empty name and
    // value, takesValue true, type 0.
    for (int index : {-1, 1}) {
        const CCommandLineParameter result = parser.GetResult(index);
        EXPECT_EQ(result.name, "");
        EXPECT_EQ(result.value, "");
        EXPECT_TRUE(result.takesValue);
        EXPECT_EQ(result.type, 0);
    }
}

TEST(CommandLineParserTest, DeclarationsStopAtTheLimit) {
    CCommandLineParser parser;
    for (int i = 0; i < CCommandLineParser::kMaxParameters; ++i)
        EXPECT_TRUE(parser.AddParameter(CCommandLineParameter("-p" + std::to_string(i) + "_", false)));
    EXPECT_FALSE(parser.AddParameter(CCommandLineParameter("-last", false)));
    // -p255_ is recognised, so kMaxParameters is at least 256. -last, refused at declaration, ends
    // up a free argument.
    parser.Parse("-p255_ -last");
    EXPECT_EQ(ResultsOf(parser), (Results{{"-p255_", ""}}));
    EXPECT_EQ(parser.GetFreeArguments(), (Args{"-last"}));
}

}  // namespace
