/*
 * Checks that NSDate::date follows the system clock to within five seconds. A clock set for
 * testing replaces it with exactly the value it returns, and setting null brings the system clock
 * back.
 */
#include "platform/foundation/NSDate.h"

#include <chrono>
#include <gtest/gtest.h>

TEST(NSDateTests, TellsTheSystemTimeUnlessATestSetsTheClock)
{
    double system = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(NSDate::date()->timeIntervalSince1970(), system, 5.0);

    NSDate::setClockForTesting([] { return 1700000000.25; });
    EXPECT_EQ(NSDate::date()->timeIntervalSince1970(), 1700000000.25);

    NSDate::setClockForTesting(nullptr);
    EXPECT_NEAR(NSDate::date()->timeIntervalSince1970(), system, 5.0);
}
