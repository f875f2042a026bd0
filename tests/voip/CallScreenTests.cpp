/*
 * Tests the list vrax::callkit::activeCalls gives back. A call joins the list when its incoming
 * report is accepted and leaves when its end is reported. UUIDs are compared without regard to
 * letter case and listed in upper case. The report and end helpers go through a CXProvider made
 * with no configuration. report reads acceptance from the completion's error, and end reads
 * whether the call was on screen from the last reportCallEnded trace line.
 */
#include "tests/support/VoipFixture.h"

#include <gtest/gtest.h>

using namespace vrax::testing;

namespace {

class CallScreenTests : public VoipFixture {
protected:
    // Reports an incoming call and answers whether the system accepted it.
    bool report(const std::string& uuidText)
    {
        std::optional<bool> accepted;
        // The completion may run later, so runUntil waits for it; accepted is true exactly when no
        // error is passed.
        m_provider->reportNewIncomingCallWithUUID_update_completion(NSUUID::initWithUUIDString(uuidText), std::make_shared<CXCallUpdate>(),
            [&](std::shared_ptr<NSError> error) { accepted = error == nullptr; });
        EXPECT_TRUE(runUntil([&] { return accepted.has_value(); }));
        // false when the completion never ran within runUntil.
        return accepted.value_or(false);
    }
    // Reports the call ended and answers whether it was on the call screen.
    bool end(const std::string& uuidText)
    {
        m_provider->reportCallWithUUID_endedAtDate_reason(NSUUID::initWithUUIDString(uuidText), NSDate::date(), CXCallEndedReason::RemoteEnded);
        auto ended = m_trace.ofKind("callKit.reportCallEnded");
        // Reads the wasActive flag of the newest reportCallEnded trace line, and gives false when
        // there is none.
        return !ended.empty() && ended.back()["wasActive"].asBoolean();
    }

    std::shared_ptr<CXProvider> m_provider = CXProvider::initWithConfiguration(nullptr);
};

// Digits only: the same text in either case.
constexpr const char* other = "11111111-2222-3333-4444-555555555555";

TEST_F(CallScreenTests, ACallIsOnTheScreenFromItsAcceptedReportUntilItsEnd)
{
    struct Step {
        enum { Report, End } action;
        const char* uuid;
        bool answer; // Report: accepted; End: was on the screen
        std::vector<std::string> onScreen;
    };
    // Steps 2 and 3 repeat a live UUID, once in the other letter case, and are refused. Step 6
    // ends a call already ended and finds nothing on screen. The expected lists are in the order
    // the final test's binary_search relies on.
    const Step steps[] = {
        { Step::Report, uuid, true, { uuidUpper } },
        { Step::Report, uuid, false, { uuidUpper } },
        { Step::Report, uuidUpper, false, { uuidUpper } }, // the same UUID in the other letter case
        { Step::Report, other, true, { other, uuidUpper } },
        { Step::End, uuidUpper, true, { other } },
        { Step::End, uuid, false, { other } },
        { Step::Report, uuid, true, { other, uuidUpper } }, // the uuid is free again
        { Step::End, other, true, { uuidUpper } },
        { Step::End, uuid, true, {} },
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        auto& step = steps[i];
        bool answer = step.action == Step::Report ? report(step.uuid) : end(step.uuid);
        EXPECT_EQ(answer, step.answer) << "step " << i;
        EXPECT_EQ(vrax::callkit::activeCalls(), step.onScreen) << "step " << i;
    }
}

TEST_F(CallScreenTests, ManyCallsStayApartAndEndOneByOne)
{
    constexpr int calls = 300;
    auto uuidOf = [](int i) {
        char text[40];
        // %012d pads the number with zeros to 12 digits, so 7 becomes
        // "00000000-0000-0000-0000-000000000007". Digits read the same in either case, and the
        // padding makes text order follow number order.
        std::snprintf(text, sizeof text, "00000000-0000-0000-0000-%012d", i);
        return std::string(text);
    };
    for (int i = 0; i < calls; ++i)
        ASSERT_TRUE(report(uuidOf(i))) << i;
    // Call 150 is still on screen, so reporting it again is refused.
    EXPECT_FALSE(report(uuidOf(calls / 2)));
    EXPECT_EQ(vrax::callkit::activeCalls().size(), static_cast<std::size_t>(calls));
    // Ends calls 0, 2, …, 298, which is 150 calls, leaving the 150 odd ones.
    for (int i = 0; i < calls; i += 2)
        ASSERT_TRUE(end(uuidOf(i))) << i;
    auto left = vrax::callkit::activeCalls();
    ASSERT_EQ(left.size(), static_cast<std::size_t>(calls / 2));
    for (int i = 1; i < calls; i += 2)
        EXPECT_TRUE(std::binary_search(left.begin(), left.end(), uuidOf(i))) << i;
}

} // namespace
