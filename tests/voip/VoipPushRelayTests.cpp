/*
 * Drives the VoIP push relay through the fixture's registry and delegate helpers, then checks what
 * it reports to scripts. The tests cover how token bytes become text, and how empty tokens and
 * invalidation are ignored. They check that events raised without a listener wait and then arrive
 * in order as one batch when a listener appears. They also check that callHandled matches the
 * exact uuid text and runs the stored handler later on the main thread.
 */
#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vrax::testing;

namespace {

class VoipPushRelayTests : public VoipFixture { };

struct TokenCase {
    std::vector<std::uint8_t> bytes;
    const char* text;
};

class TokenTexts : public VoipFixture, public ::testing::WithParamInterface<TokenCase> { };

// Each byte becomes two lower-case hex digits, with the first byte first and any leading zero
// kept; for example, {0xAB, 0x01, 0xff} gives "ab01ff", and {0x0f} gives "0f".
TEST_P(TokenTexts, AreTwoLowerCaseDigitsPerByteFirstByteFirst)
{
    listen();
    updateToken(GetParam().bytes);
    EXPECT_EQ(VoipPushRelay::currentToken(), GetParam().text);
    auto tokens = events(VoipPushRelay::tokenEvent);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].data, ScriptValue(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(VoipPushRelayTests, TokenTexts,
    ::testing::Values(TokenCase { { 0x00 }, "00" }, TokenCase { { 0x0f }, "0f" }, TokenCase { { 0xAB, 0x01, 0xff }, "ab01ff" },
        TokenCase { { 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                        0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef },
            "123456789abcdef000112233445566778899aabbccddeeff0123456789abcdef" }),
    [](const auto& info) { return std::to_string(info.param.bytes.size()) + "Bytes_" + info.param.text; });

TEST_F(VoipPushRelayTests, AnEmptyTokenAndAnInvalidationChangeNothing)
{
    listen();
    EXPECT_EQ(VoipPushRelay::currentToken(), "") << "empty until the first token";
    // An empty token neither sets currentToken nor raises an event.
    updateToken({});
    EXPECT_EQ(VoipPushRelay::currentToken(), "");
    updateToken({ 0xca, 0xfe });
    updateToken({});
    // Invalidation through the delegate leaves the last real token in place.
    m_delegate->pushRegistry_didInvalidatePushTokenForType(m_registry, PKPushTypeVoIP);
    EXPECT_EQ(VoipPushRelay::currentToken(), "cafe");
    EXPECT_EQ(events().size(), 1u) << "only the one real token raised an event";
    updateToken({ 0xbe, 0xef });
    EXPECT_EQ(VoipPushRelay::currentToken(), "beef") << "a new token replaces the old";
}

// Events raised before any listener wait, then reach the first listener as one batch of {name,
// data} entries in the order they were raised.
TEST_F(VoipPushRelayTests, EventsRaisedBeforeAListenerArriveAsOneBatchInOrder)
{
    auto first = startCall(uuid);
    auto second = endCall(uuid);
    updateToken({ 0x01, 0x02 });
    push(first);
    push(second);
    ASSERT_TRUE(events().empty());

    listen();
    auto sent = events();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].name, VoipPushRelay::pendingEventsEvent);
    EXPECT_EQ(sent[0].data, ScriptValue::array({
                                ScriptValue::dictionary({ { "name", VoipPushRelay::tokenEvent }, { "data", "0102" } }),
                                ScriptValue::dictionary({ { "name", VoipPushRelay::pushEvent }, { "data", first } }),
                                ScriptValue::dictionary({ { "name", VoipPushRelay::pushEvent }, { "data", second } }),
                            }));

    push(first);
    ASSERT_EQ(events().size(), 2u);
    EXPECT_EQ(events()[1].name, VoipPushRelay::pushEvent) << "with a listener, events go one by one";

    // With no listener, events are kept again, and the next listenersChanged(true) sends them as a
    // new batch.
    VoipPushRelay::listenersChanged(false);
    push(second);
    VoipPushRelay::listenersChanged(true);
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[2].name, VoipPushRelay::pendingEventsEvent) << "the next first listener gets what waited meanwhile";
    EXPECT_EQ(events()[2].data.asArray().size(), 1u);
}

// callHandled compares the uuid text exactly, so the upper-case form of the same uuid finds
// nothing, unlike NSUUID::isEqual. The handler is posted rather than run inline, which is why
// runUntilIdle comes before each probe count. A second report returns false because the first one
// removed the entry.
TEST_F(VoipPushRelayTests, ACallHandledReportMatchesTheExactUuidText)
{
    HandlerProbe probe;
    push(startCall(uuid), probe.handler());

    EXPECT_FALSE(VoipPushRelay::callHandled(uuidUpper));
    EXPECT_FALSE(VoipPushRelay::callHandled("11111111-2222-3333-4444-555555555555"));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(probe.runs(), 0);

    EXPECT_TRUE(VoipPushRelay::callHandled(uuid));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(probe.runs(), 1);
    EXPECT_FALSE(VoipPushRelay::callHandled(uuid));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(probe.runs(), 1);
}

TEST_F(VoipPushRelayTests, AHandledCallsHandlerRunsLaterOnTheMainThread)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<int> runs { 0 };
    push(startCall(uuid), [&] {
        ranOnMain = isMainThread();
        ++runs;
    });

    std::atomic<bool> reported { false };
    // The report comes from the relay queue, yet the handler must run on the main thread; runUntil
    // keeps the main loop turning until both have happened.
    VoipPushRelay::relayQueue()->async([&] {
        VoipPushRelay::callHandled(uuid);
        reported = true;
    });
    ASSERT_TRUE(runUntil([&] { return runs == 1 && reported; }));
    ASSERT_TRUE(runUntilIdle());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranOnMain);
}

} // namespace
