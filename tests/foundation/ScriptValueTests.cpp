/*
 * Checks ScriptValue's JSON handling. Booleans stay a type apart from numbers. Non-negative
 * integers parse as unsigned, up to the largest 64-bit value, negative ones as signed and
 * fractions as doubles. A stored null is told apart from an absent key, UTF-8 text survives a
 * round trip, and malformed or empty input throws ParseError.
 */
#include "platform/foundation/ScriptValue.h"

#include <gtest/gtest.h>

TEST(ScriptValueTests, KeepsBooleansApartFromNumbersThroughJSON)
{
    auto v = ScriptValue::fromJSON(R"({"t":true,"f":false,"one":1,"neg":-1,"half":0.5,"big":18446744073709551615})");
    EXPECT_EQ(v["t"].type(), ScriptValue::Type::Boolean);
    EXPECT_EQ(v["one"].type(), ScriptValue::Type::UnsignedInteger);
    EXPECT_EQ(v["neg"].type(), ScriptValue::Type::Integer);
    EXPECT_EQ(v["half"].type(), ScriptValue::Type::Double);
    EXPECT_EQ(v["big"].asUnsignedInteger(), 18446744073709551615ull);
    EXPECT_NE(ScriptValue(true), ScriptValue(1u));
    EXPECT_EQ(ScriptValue::fromJSON(v.toJSON()), v);
}

TEST(ScriptValueTests, FindTellsAbsentFromNull)
{
    auto v = ScriptValue::fromJSON(R"({"present":null})");
    ASSERT_NE(v.find("present"), nullptr);
    EXPECT_TRUE(v.find("present")->isNull());
    EXPECT_EQ(v.find("absent"), nullptr);
    // Indexing an absent key still gives null, so only find tells absence from a stored null.
    EXPECT_TRUE(v["absent"].isNull());
    // find on a value that is not a dictionary also gives null.
    EXPECT_EQ(ScriptValue("text").find("x"), nullptr);
}

TEST(ScriptValueTests, UTF8TextRoundTripsByteForByte)
{
    std::string thai = "ไม่สามารถเปิดคลังรูปภาพได้";
    auto v = ScriptValue::dictionary({ { "message", thai } });
    EXPECT_EQ(ScriptValue::fromJSON(v.toJSON())["message"].asString(), thai);
}

TEST(ScriptValueTests, MalformedJSONThrowsParseError)
{
    EXPECT_THROW(ScriptValue::fromJSON("{\"a\":"), ScriptValue::ParseError);
    EXPECT_THROW(ScriptValue::fromJSON(""), ScriptValue::ParseError);
}
