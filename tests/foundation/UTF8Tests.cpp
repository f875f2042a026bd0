/*
 * Checks conversion between UTF-8 and UTF-16. Decoding reports the offset of the first bad byte
 * through an optional out-parameter, which it clears for well-formed text, and puts one
 * replacement character for each byte it cannot use. Encoding turns each unpaired surrogate into
 * the UTF-8 replacement sequence. Embedded zeros pass through both ways.
 */
#include "platform/foundation/UTF8.h"

#include <gtest/gtest.h>

using namespace vrax::foundation;

TEST(UTF8Tests, WellFormedTextBecomesItsUTF16)
{
    // Starts with a value so the test shows the decoder clearing it on well-formed input.
    std::optional<size_t> firstInvalid = 7;
    EXPECT_EQ(utf16FromUTF8("a\xC3\xA9\xE0\xB9\x84\xF0\x9F\x98\x80", &firstInvalid), u"a\u00E9\u0E44\U0001F600");
    EXPECT_FALSE(firstInvalid.has_value());
    EXPECT_EQ(utf16FromUTF8(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

struct MalformedCase {
    const char* name;
    std::string bytes;
    size_t firstInvalid;
    std::u16string decoded;
};

// Prints only the case name, so failure messages name the case instead of dumping its bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedUTF8 : public ::testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedUTF8, EachBadByteStandsForAReplacementCharacter)
{
    std::optional<size_t> firstInvalid;
    EXPECT_EQ(utf16FromUTF8(GetParam().bytes, &firstInvalid), GetParam().decoded);
    ASSERT_TRUE(firstInvalid.has_value());
    EXPECT_EQ(*firstInvalid, GetParam().firstInvalid);
}

// Examples: in Truncated, E0 B9 lacks its third byte, so each of the two becomes a replacement and
// the first bad offset is 1. In Surrogate, ED A0 80 would encode a surrogate, giving three
// replacements before z.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedUTF8,
    ::testing::Values(MalformedCase { "LoneContinuation", "ab\x80", 2, u"ab\uFFFD" },
        MalformedCase { "Truncated", "x\xE0\xB9", 1, u"x\uFFFD\uFFFD" },
        MalformedCase { "Overlong", "\xC0\xAF", 0, u"\uFFFD\uFFFD" },
        MalformedCase { "Surrogate", "\xED\xA0\x80z", 0, u"\uFFFD\uFFFD\uFFFDz" },
        MalformedCase { "BeyondUnicode", "\xF4\x90\x80\x80", 0, u"\uFFFD\uFFFD\uFFFD\uFFFD" },
        MalformedCase { "Latin1", "caf\xE9", 3, u"caf\uFFFD" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UTF8Tests, UTF16BecomesUTF8WithUnpairedSurrogatesReplacedAndTheRestKept)
{
    // EF BF BD is the UTF-8 encoding of U+FFFD.
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(utf8FromUTF16(u"a\u00E9\u0E44\U0001F600"), "a\xC3\xA9\xE0\xB9\x84\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8FromUTF16(std::u16string_view(u"a\0b", 3)), std::string("a\0b", 3));
    const char16_t lead[] = { u'a', 0xD800, u'b' };
    EXPECT_EQ(utf8FromUTF16(std::u16string_view(lead, 3)), "a" + replacement + "b");
    // A trail surrogate before a lead forms no pair, so each is replaced on its own.
    const char16_t trailThenLead[] = { 0xDE00, 0xD83D };
    EXPECT_EQ(utf8FromUTF16(std::u16string_view(trailThenLead, 2)), replacement + replacement);
    const char16_t leadAtEnd[] = { u'x', 0xDBFF };
    EXPECT_EQ(utf8FromUTF16(std::u16string_view(leadAtEnd, 2)), "x" + replacement);
}
