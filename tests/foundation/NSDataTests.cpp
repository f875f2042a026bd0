/*
 * Exercises NSData writing and reading inside temporary folders. Both write modes must replace the
 * target and must fail into a missing folder. The atomic mode is checked further for its
 * permissions, for the temporary file it makes beside the target, for failing midway and for
 * readers racing its writes. The helpers build data from text and list a folder's names sorted, so
 * results compare against fixed lists. The trace test sets the file-write observer back to null
 * before reading what was captured.
 */
#include "platform/foundation/NSData.h"
#include "platform/trace/FileWriteTrace.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using vrax::testing::readFile;
using vrax::testing::TemporaryFolder;
using vrax::testing::writeFile;

namespace {

std::shared_ptr<NSData> dataOf(const std::string& text)
{
    // Copies the text's bytes only, so the data carries no terminating zero.
    return std::make_shared<NSData>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, and sorting makes the result comparable to fixed
    // lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The parameter is the atomically flag: true for the atomic write, false for the in-place one.
class NSDataWriteTests : public ::testing::TestWithParam<bool> { };

TEST_P(NSDataWriteTests, ReplacesTheFileAndLeavesNothingElse)
{
    TemporaryFolder folder;
    auto path = (folder / "photo.jpg").string();
    // The old content is longer than the new, so a write that did not truncate would leave a tail
    // of it behind.
    writeFile(path, "an older and longer content");

    EXPECT_TRUE(dataOf("new")->writeToFile_atomically(path, GetParam()));

    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "photo.jpg" });
    // Only atomic writes have their permissions checked: owner read and write, nothing for group
    // or others.
    if (GetParam()) {
        auto permissions = std::filesystem::status(path).permissions();
        EXPECT_EQ(permissions, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << "an atomically written file is the owner's alone";
    }
}

TEST_P(NSDataWriteTests, FailsIntoAMissingFolder)
{
    TemporaryFolder folder;
    auto path = (folder / "missing" / "photo.jpg").string();

    EXPECT_FALSE(dataOf("bytes")->writeToFile_atomically(path, GetParam()));
    // A failed write must leave neither a temporary file nor the missing folder behind.
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(AtomicallyOrNot, NSDataWriteTests, ::testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "Atomically" : "InPlace"); });

// The rename is the last step: when a folder stands at the target's name, the
// new file was already made beside it and has to be removed again.
TEST(NSDataTests, AtomicWriteOverAFolderFailsAndRemovesItsTemporaryFile)
{
    TemporaryFolder folder;
    std::filesystem::create_directories(folder / "photo.jpg");
    writeFile(folder / "photo.jpg" / "inside", "kept");

    // A non-blocking inotify watch on the folder records each create and delete, so the test sees
    // a temporary file that exists only briefly.
    int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(inotify_add_watch(events, folder.path().c_str(), IN_CREATE | IN_DELETE), 0);

    EXPECT_FALSE(dataOf("bytes")->writeToFile_atomically((folder / "photo.jpg").string(), true));

    std::vector<std::string> created, deleted;
    alignas(inotify_event) char buffer[4096];
    // Reads until the non-blocking descriptor has nothing left. Each record is the fixed
    // inotify_event header followed by len bytes of name.
    for (ssize_t length; (length = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            (event->mask & IN_CREATE ? created : deleted).push_back(event->len ? event->name : "");
            // Steps past the header and its padded name to the next record.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(events);

    // Exactly one file may be created, and the same name must be deleted again.
    ASSERT_EQ(created.size(), 1u);
    // rfind from position 0 can match only at the start, so this checks that the name begins with
    // photo.jpg and a dot.
    EXPECT_EQ(created[0].rfind("photo.jpg.", 0), 0u) << created[0];
    EXPECT_EQ(deleted, created);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "photo.jpg" });
    // The folder standing at the target's name keeps its content untouched.
    EXPECT_EQ(namesIn(folder / "photo.jpg"), std::vector<std::string> { "inside" });
    EXPECT_EQ(readFile(folder / "photo.jpg" / "inside"), "kept");
}

// A write that fails halfway (the file size limit stands in for a full disk)
// keeps the earlier file whole and leaves no partial one.
TEST(NSDataTests, AtomicWriteThatFailsHalfwayKeepsTheEarlierFile)
{
    TemporaryFolder folder;
    auto path = (folder / "photo.jpg").string();
    writeFile(path, "before");

    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
    // signal makes the write fail with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit original {};
    getrlimit(RLIMIT_FSIZE, &original);
    rlimit small = original;
    // 4096 bytes is far below the 65536 being written, so the write stops partway.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = dataOf(std::string(64 * 1024, 'x'))->writeToFile_atomically(path, true);
    // The limit is restored before the checks below, so they and later tests can write again.
    setrlimit(RLIMIT_FSIZE, &original);

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), "before");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string> { "photo.jpg" });
}

// A reader that keeps opening the file while it is rewritten sees one whole
// version each time, never a mix or a truncated one.
TEST(NSDataTests, AReaderSeesAWholeVersionDuringAtomicWrites)
{
    TemporaryFolder folder;
    auto path = (folder / "photo.jpg").string();
    // The two versions differ in length and letter, so a mix or a truncated read matches neither.
    const std::string versions[] = { std::string(200 * 1024, 'a'), std::string(100 * 1024, 'b') };
    ASSERT_TRUE(dataOf(versions[0])->writeToFile_atomically(path, true));

    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    std::atomic<int> reads { 0 };
    std::thread reader([&] {
        while (!done) {
            auto seen = readFile(path);
            // Any content other than exactly one of the two versions counts as torn.
            if (seen != versions[0] && seen != versions[1])
                ++torn;
            ++reads;
        }
    });
    // Sixty atomic writes alternate the versions while the reader keeps opening the file.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(dataOf(versions[i % 2])->writeToFile_atomically(path, true));
    done = true;
    reader.join();

    EXPECT_EQ(torn, 0);
    // Makes sure the reader ran at all, so zero torn reads means something.
    EXPECT_GT(reads, 0);
}

TEST(NSDataTests, ReadsAWholeFileOrNothing)
{
    TemporaryFolder folder;
    // The explicit length of 9 keeps the leading zero byte, which the constructor would otherwise
    // treat as the end.
    std::string binary("\0\xff\x01 bytes", 9);
    writeFile(folder / "data.bin", binary);

    auto data = NSData::dataWithContentsOfFile((folder / "data.bin").string());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->bytes()), data->length()), binary);
    // A file that does not exist gives a null pointer, not empty data.
    EXPECT_EQ(NSData::dataWithContentsOfFile((folder / "absent.bin").string()), nullptr);
}

TEST(NSDataTests, EveryWriteIsTracedWithItsOutcome)
{
    vrax::testing::TraceCapture trace;
    vrax::traceFileWrites();
    TemporaryFolder folder;
    auto good = (folder / "a.jpg").string();
    auto bad = (folder / "missing" / "b.jpg").string();

    dataOf("12345")->writeToFile_atomically(good, true);
    // This write targets a missing folder and must fail, yet it still has to be traced with ok
    // false.
    dataOf("1")->writeToFile_atomically(bad, false);
    vrax::foundation::setFileWriteObserver(nullptr);

    auto writes = trace.ofKind("file.write");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0]["path"], ScriptValue(good));
    // bytes is the data's length: 5 for "12345".
    EXPECT_EQ(writes[0]["bytes"], ScriptValue(5u));
    EXPECT_EQ(writes[0]["atomically"], ScriptValue(true));
    EXPECT_EQ(writes[0]["ok"], ScriptValue(true));
    EXPECT_EQ(writes[1]["path"], ScriptValue(bad));
    EXPECT_EQ(writes[1]["atomically"], ScriptValue(false));
    EXPECT_EQ(writes[1]["ok"], ScriptValue(false));
}
