/*
 * Checks hex conversion of bytes: two digits per byte in byte order, lower case unless upper is
 * asked for, and mixed case accepted when reading. Empty text gives an empty vector rather than
 * nothing.
 */
#include "platform/foundation/Hex.h"

#include <gtest/gtest.h>

using namespace vrax::foundation;

TEST(HexTests, BytesRoundTripInByteOrderWithTwoDigitsEach)
{
    const std::vector<std::uint8_t> bytes { 0x00, 0x0f, 0xa0, 0xff, 0x5c };
    EXPECT_EQ(hexFromBytes(bytes.data(), bytes.size()), "000fa0ff5c");
    EXPECT_EQ(hexFromBytes(bytes.data(), bytes.size(), HexCase::Upper), "000FA0FF5C");
    EXPECT_EQ(bytesFromHex("000fA0Ff5c"), bytes);
    EXPECT_EQ(bytesFromHex(""), std::vector<std::uint8_t> {});
}

TEST(HexTests, TextThatIsNotWholeBytesOfDigitsGivesNothing)
{
    // An odd length, a non-hex digit, a leading space and a 0x prefix each make bytesFromHex
    // return an empty optional.
    for (auto text : { "0", "abc", "0g", "zz", " 0a", "0x0a" })
        EXPECT_FALSE(bytesFromHex(text).has_value()) << text;
}
