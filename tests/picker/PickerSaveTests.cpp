// How a picked photo becomes its file: the JPEG quality, the atomic write and
// the moment that names the file.

#include "PickerFixture.h"

#include "platform/trace/FileWriteTrace.h"

namespace vrax::testing {
namespace {

class PickerSaveTests : public PickerTest {
public:
    void TearDown() override
    {
        foundation::setFileWriteObserver(nullptr);
        uikit::setJPEGEncodingObserverForTesting(nullptr);
        PickerTest::TearDown();
    }

    // Picks the sample photo on a new request; the one asset scripts got.
    ScriptValue pickThePhoto()
    {
        ask("a");
        EXPECT_NE(picker(), nullptr);
        if (!picker())
            return {};
        picker()->userDidPick(pickOf(photo()));
        settle();
        EXPECT_NE(resolved("a"), nullptr);
        return resolved("a") ? (*resolved("a"))["result"]["assets"].asArray().at(0) : ScriptValue();
    }

    static std::string jpegOfThePhotoAt(double compressionQuality)
    {
        auto data = UIImageJPEGRepresentation(photo(), compressionQuality);
        EXPECT_NE(data, nullptr);
        return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length()) : std::string();
    }
};

TEST_F(PickerSaveTests, ThePhotoIsSavedAsItsJPEGAtCompressionQualityPointEight)
{
    auto asset = pickThePhoto();
    ASSERT_TRUE(asset.isDictionary());

    auto expected = jpegOfThePhotoAt(0.8);
    EXPECT_EQ(readFile(temporary / asset["fileName"].asString()), expected);
    EXPECT_EQ(asset["fileSize"].asDouble(), static_cast<double>(expected.size()));
    // The neighbouring qualities give other files, so the comparison tells them apart.
    for (double other : { 0.7, 0.79, 0.81, 0.9 })
        EXPECT_NE(jpegOfThePhotoAt(other), expected) << other;
    EXPECT_NE(jpegOfThePhotoAt(0.9).size(), expected.size());
}

TEST_F(PickerSaveTests, ThePhotoIsWrittenAtomically)
{
    traceFileWrites();
    auto asset = pickThePhoto();
    ASSERT_TRUE(asset.isDictionary());

    auto writes = m_trace.ofKind("file.write");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]["path"], ScriptValue((temporary / asset["fileName"].asString()).string()));
    EXPECT_EQ(writes[0]["atomically"], ScriptValue(true));
    EXPECT_EQ(writes[0]["ok"], ScriptValue(true));
    EXPECT_EQ(writes[0]["bytes"].asDouble(), asset["fileSize"].asDouble());
}

// The file is named after the moment the photo was encoded, not the moment the
// pick arrived: a clock that moves during the encoding names it.
TEST_F(PickerSaveTests, TheFileIsNamedAfterTheClockOnceThePhotoIsEncoded)
{
    double now = 1700000000.0;
    int encodings = 0;
    NSDate::setClockForTesting([&now] { return now; });
    auto photoToPick = photo();
    uikit::setJPEGEncodingObserverForTesting([&] {
        ++encodings;
        now = 1700000000.5;
    });

    ask("a");
    ASSERT_NE(picker(), nullptr);
    picker()->userDidPick(pickOf(photoToPick));
    settle();

    ASSERT_NE(resolved("a"), nullptr);
    EXPECT_EQ(encodings, 1);
    EXPECT_EQ((*resolved("a"))["result"]["assets"].asArray().at(0)["fileName"], ScriptValue("profile-1700000000500.jpg"));
    EXPECT_EQ(filesInTemporary(), std::vector<std::string> { "profile-1700000000500.jpg" });
}

} // namespace
} // namespace vrax::testing
