/*
 * Checks that NSUUID::initWithUUIDString accepts only the hyphenated 8-4-4-4-12 hexadecimal form
 * and returns null for anything else. A parameterised table pairs each input text with the
 * canonical text UUIDString must give back, or with nullptr when parsing must fail. A separate
 * case checks that equality compares parsed values, so the letter case of the input text makes no
 * difference.
 */
#include "platform/foundation/NSUUID.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// One table row, and name is what the name generator passed to INSTANTIATE_TEST_SUITE_P receives
// for the case.
struct UUIDText {
    const char* name;
    const char* text;
    const char* standard; // nullptr: not a UUID
};

class UUIDTexts : public ::testing::TestWithParam<UUIDText> { };

TEST_P(UUIDTexts, ParseOnlyInTheStandardForm)
{
    auto uuid = NSUUID::initWithUUIDString(GetParam().text);
    // Rows without a standard text must fail to parse, and nothing more is checked for them.
    if (!GetParam().standard) {
        EXPECT_EQ(uuid, nullptr);
        return;
    }
    ASSERT_NE(uuid, nullptr);
    // Output is upper case even for lower-case input, as the LowerCase row shows.
    EXPECT_EQ(uuid->UUIDString(), GetParam().standard);
}

INSTANTIATE_TEST_SUITE_P(NSUUIDTests, UUIDTexts,
    ::testing::Values(UUIDText { "LowerCase", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B" },
        UUIDText { "UpperCase", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B", "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B" },
        UUIDText { "AllZero", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000" },
        UUIDText { "Empty", "", nullptr }, UUIDText { "NotAUUID", "not-a-uuid", nullptr },
        UUIDText { "NoHyphens", "6f1c2a3b4d5e4f608a7b9c0d1e2f3a4b", nullptr },
        UUIDText { "InBraces", "{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}", nullptr },
        UUIDText { "OneDigitShort", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4", nullptr },
        UUIDText { "OneDigitLong", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4bb", nullptr },
        UUIDText { "UnderscoreForAHyphen", "6f1c2a3b-4d5e-4f60-8a7b_9c0d1e2f3a4b", nullptr },
        UUIDText { "NotHexadecimal", "6f1c2a3g-4d5e-4f60-8a7b-9c0d1e2f3a4b", nullptr },
        UUIDText { "LeadingSpace", " 6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4", nullptr }),
    vrax::testing::caseName);

TEST(NSUUIDTests, EqualityIgnoresTheLetterCaseOfTheText)
{
    auto lower = NSUUID::initWithUUIDString("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b");
    auto upper = NSUUID::initWithUUIDString("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    ASSERT_TRUE(lower && upper);
    // The two texts differ only in case, so equality must come from the parsed value and not from
    // the text.
    EXPECT_TRUE(lower->isEqual(*upper));
}

} // namespace
