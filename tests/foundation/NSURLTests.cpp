/*
 * Checks that fileURLWithPath percent-encodes a path into a file URL. Both the URL it makes and
 * one parsed back from its string must give the original path. Spaces, percent signs, fragment and
 * query marks, non-ASCII bytes and marks unsafe in URLs become %XX for each byte. Marks a path may
 * hold stay as they are.
 */
#include "platform/foundation/NSURL.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// name labels the instantiated case; path is the input and absoluteString the URL it must produce.
struct FileURLCase {
    const char* name;
    const char* path;
    const char* absoluteString;
};

class NSURLFileURLTests : public ::testing::TestWithParam<FileURLCase> { };

TEST_P(NSURLFileURLTests, PercentEncodesThePathAndDecodesItBack)
{
    auto url = NSURL::fileURLWithPath(GetParam().path);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->absoluteString(), GetParam().absoluteString);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->path(), GetParam().path);

    auto parsed = NSURL::URLWithString(url->absoluteString());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->path(), GetParam().path);
}

// Example, PercentSigns: each % becomes %25, so x%20y.jpg becomes x%2520y.jpg rather than being
// read back as an encoded space.
INSTANTIATE_TEST_SUITE_P(Paths, NSURLFileURLTests,
    ::testing::Values(
        FileURLCase { "Plain", "/tmp/profile-1700000000000.jpg", "file:///tmp/profile-1700000000000.jpg" },
        FileURLCase { "Spaces", "/tmp/my photos/a b.jpg", "file:///tmp/my%20photos/a%20b.jpg" },
        FileURLCase { "PercentSigns", "/tmp/100%/x%20y.jpg", "file:///tmp/100%25/x%2520y.jpg" },
        FileURLCase { "FragmentAndQueryMarks", "/tmp/a#b?c.jpg", "file:///tmp/a%23b%3Fc.jpg" },
        FileURLCase { "ThaiLetters", "/tmp/\xE0\xB8\xA3\xE0\xB8\xB9\xE0\xB8\x9B.jpg", "file:///tmp/%E0%B8%A3%E0%B8%B9%E0%B8%9B.jpg" },
        FileURLCase { "AccentAndUnsafeMarks", "/tmp/caf\xC3\xA9/\"<>\\^`{|}.jpg", "file:///tmp/caf%C3%A9/%22%3C%3E%5C%5E%60%7B%7C%7D.jpg" },
        FileURLCase { "MarksAllowedInAPath", "/tmp/a+b=c&d;e@f:g,h!i$j'k(l)m*n~o_p-q.jpg", "file:///tmp/a+b=c&d;e@f:g,h!i$j'k(l)m*n~o_p-q.jpg" }),
    vrax::testing::caseName);
