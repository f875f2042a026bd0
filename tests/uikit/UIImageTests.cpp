/*
 * Tests UIImage decoding from files and data, and the UIImageJPEGRepresentation encoder. JPEG
 * round trips come back within a small tolerance, PNG keeps every byte including alpha, and
 * translucent pixels are flattened onto black in JPEG. Unreadable or missing input gives nullptr,
 * and compression quality maps onto libjpeg's 1 to 100 scale. A pixel buffer whose size does not
 * match width and height gives no data. The helpers build a gradient test image, write PNG files
 * through libpng's simplified API, copy NSData into a string and measure the worst per-byte
 * difference.
 */
#include "platform/uikit/UIImage.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <png.h>
#include <turbojpeg.h>

using vrax::testing::TemporaryFolder;

namespace {

// A smooth gradient: JPEG keeps it within a few levels.
std::shared_ptr<UIImage> gradient(unsigned width, unsigned height)
{
    // Four bytes per pixel, in the order red, green, blue, alpha. Width and height must each be at
    // least 2, since the colour formulas below divide by width - 1 and height - 1. For width 64, x
    // = 32 gives 32 * 255 / 63 = 129, and x = 63 gives 255.
    std::vector<std::uint8_t> rgba(width * height * 4);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            auto* pixel = &rgba[(y * width + x) * 4];
            pixel[0] = static_cast<std::uint8_t>(x * 255 / (width - 1));
            pixel[1] = static_cast<std::uint8_t>(y * 255 / (height - 1));
            pixel[2] = 128;
            pixel[3] = 255;
        }
    }
    // The false marks the image as having no alpha, the same flag the size-mismatch test passes
    // from its hasAlpha field.
    return std::make_shared<UIImage>(width, height, std::move(rgba), false);
}

void writePNG(const std::filesystem::path& path, unsigned width, unsigned height, const std::vector<std::uint8_t>& rgba)
{
    // The simplified libpng API needs the struct zeroed and its version set before any write.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 lets libpng compute the stride from width and format. A failing ASSERT
    // here returns only from this helper, not from the calling test.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
}

std::string bytesOf(const NSData& data)
{
    // Copies the raw bytes so a test can cut a prefix of the encoded file with substr.
    return std::string(reinterpret_cast<const char*>(data.bytes()), data.length());
}

int maxDifference(const UIImage& a, const UIImage& b)
{
    int worst = 0;
    // Walks a's buffer and indexes b at the same positions, so b must be at least as long as a;
    // the caller checks that both images have the same size first.
    for (std::size_t i = 0; i < a.rgba().size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgba()[i]) - int(b.rgba()[i])));
    return worst;
}

} // namespace

TEST(UIImageTests, JPEGRepresentationDecodesBackToTheSamePicture)
{
    TemporaryFolder folder;
    auto original = gradient(64, 48);

    // A quality of 0.8 becomes libjpeg quality 80, by the mapping the quality test pins down.
    auto jpeg = UIImageJPEGRepresentation(original, 0.8);
    ASSERT_NE(jpeg, nullptr);
    ASSERT_TRUE(jpeg->writeToFile_atomically((folder / "x.jpg").string(), true));

    // libjpeg-turbo itself reads it as a 4:2:0 JPEG of the same size.
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colorspace = -1;
    // tjDecompressHeader3 takes a non-const buffer pointer, hence the cast, and returns 0 on
    // success.
    EXPECT_EQ(tjDecompressHeader3(handle, const_cast<unsigned char*>(jpeg->bytes()), jpeg->length(), &width, &height, &subsampling, &colorspace), 0);
    tjDestroy(handle);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // TJSAMP_420 means both chroma channels are stored at half resolution in both directions.
    EXPECT_EQ(subsampling, TJSAMP_420);

    auto decoded = UIImage::imageWithContentsOfFile((folder / "x.jpg").string());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width(), 64u);
    EXPECT_EQ(decoded->height(), 48u);
    EXPECT_FALSE(decoded->hasAlpha());
    // The tolerance of 16 levels applies to every byte, alpha included, and both images carry
    // alpha 255 throughout.
    EXPECT_LE(maxDifference(*original, *decoded), 16);
}

TEST(UIImageTests, PNGKeepsEveryPixelAndItsAlpha)
{
    TemporaryFolder folder;
    // Four pixels: opaque red, green at alpha 128, blue at alpha 0, and an opaque dark colour.
    // Exact equality shows the decoder neither premultiplies nor clears the colour of the fully
    // transparent pixel.
    std::vector<std::uint8_t> rgba = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255 };
    writePNG(folder / "x.png", 2, 2, rgba);

    auto image = UIImage::imageWithContentsOfFile((folder / "x.png").string());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 2u);
    EXPECT_EQ(image->height(), 2u);
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->rgba(), rgba);
}

TEST(UIImageTests, TranslucentPixelsAreFlattenedOntoBlackInJPEG)
{
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 16; ++i)
        rgba.insert(rgba.end(), { 255, 255, 255, 0 });
    auto transparent = std::make_shared<UIImage>(16, 16, std::move(rgba), true);

    auto jpeg = UIImageJPEGRepresentation(transparent, 1.0);
    ASSERT_NE(jpeg, nullptr);
    auto decoded = UIImage::imageWithData(*jpeg);
    ASSERT_NE(decoded, nullptr);
    // White at alpha 0, flattened onto black, comes out as black; two levels of slack allow for
    // JPEG rounding.
    EXPECT_LE(decoded->rgba()[0], 2);
    EXPECT_LE(decoded->rgba()[1], 2);
    EXPECT_LE(decoded->rgba()[2], 2);
}

TEST(UIImageTests, WhatIsNotAReadableImageGivesNoImage)
{
    TemporaryFolder folder;
    auto jpeg = UIImageJPEGRepresentation(gradient(32, 32), 0.8);
    ASSERT_NE(jpeg, nullptr);
    vrax::testing::writeFile(folder / "text.jpg", "not an image at all");
    // The first three bytes of a real JPEG: a valid start with nothing after it.
    vrax::testing::writeFile(folder / "header-only.jpg", bytesOf(*jpeg).substr(0, 3));
    vrax::testing::writeFile(folder / "empty.png", "");
    // The eight-byte PNG signature followed by nine bytes of text, 17 bytes in all.
    vrax::testing::writeFile(folder / "bad.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));

    // absent.jpg is never written, which covers a missing file.
    for (const char* name : { "text.jpg", "header-only.jpg", "empty.png", "bad.png", "absent.jpg" })
        EXPECT_EQ(UIImage::imageWithContentsOfFile((folder / name).string()), nullptr) << name;
}

TEST(UIImageTests, NoImageOrAnEmptyOneGivesNoData)
{
    EXPECT_EQ(UIImageJPEGRepresentation(nullptr, 0.8), nullptr);
    // A 0 × 0 image with no pixels is refused just as a null image is.
    EXPECT_EQ(UIImageJPEGRepresentation(std::make_shared<UIImage>(0, 0, std::vector<std::uint8_t>(), false), 0.8), nullptr);
}

TEST(UIImageTests, CompressionQualityMapsOntoLibjpegQuality)
{
    // 0.555 gives 56, so the scaled value is rounded rather than truncated. 0.004 scales to 0.4
    // and is raised to the floor of 1. Values above 1 stop at 100, while negatives and NaN give 1.
    struct Case {
        double compressionQuality;
        int libjpegQuality;
    } cases[] = {
        { 0.8, 80 }, { 1.0, 100 }, { 0.0, 1 }, { 0.004, 1 }, { 0.5, 50 }, { 0.555, 56 },
        { 1.5, 100 }, { -1.0, 1 }, { std::numeric_limits<double>::quiet_NaN(), 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ(vrax::uikit::jpegQualityForCompressionQuality(c.compressionQuality), c.libjpegQuality) << c.compressionQuality;
}

TEST(UIImageTests, HigherQualityGivesALargerFile)
{
    // A 256 × 256 image gives files large enough for the size order across qualities to show
    // clearly.
    auto image = gradient(256, 256);
    auto low = UIImageJPEGRepresentation(image, 0.1);
    auto middle = UIImageJPEGRepresentation(image, 0.8);
    auto high = UIImageJPEGRepresentation(image, 1.0);
    ASSERT_TRUE(low && middle && high);
    EXPECT_LT(low->length(), middle->length());
    EXPECT_LT(middle->length(), high->length());
}

// The encoder reads width * height pixels: a buffer that does not hold exactly
// that many is refused rather than read past its end or half used.
TEST(UIImageTests, PixelsThatDoNotFillTheImageGiveNoData)
{
    // In the last case, width × height × 4 is about 7.4 × 10^19, which exceeds even a 64-bit
    // size_t (about 1.8 × 10^19). Its 16 bytes must therefore be refused rather than matched
    // against a wrapped byte count.
    struct Case {
        const char* name;
        unsigned width;
        unsigned height;
        std::size_t bytes;
        bool hasAlpha;
        bool encodes;
    } cases[] = {
        { "exact", 16, 16, 16 * 16 * 4, false, true },
        { "exact with alpha", 16, 16, 16 * 16 * 4, true, true },
        { "one byte short", 16, 16, 16 * 16 * 4 - 1, false, false },
        { "one row short", 16, 16, 16 * 15 * 4, false, false },
        { "one row short with alpha", 16, 16, 16 * 15 * 4, true, false },
        { "no pixels at all", 16, 16, 0, false, false },
        { "a pixel too many", 16, 16, 16 * 16 * 4 + 4, false, false },
        { "a size whose byte count overflows", 0xFFFFFFFFu, 0xFFFFFFFFu, 16, false, false },
    };
    for (auto& c : cases) {
        // Every byte is 90, so each accepted case encodes a flat grey image.
        auto image = std::make_shared<UIImage>(c.width, c.height, std::vector<std::uint8_t>(c.bytes, 90), c.hasAlpha);
        auto jpeg = UIImageJPEGRepresentation(image, 0.8);
        EXPECT_EQ(jpeg != nullptr, c.encodes) << c.name;
        if (jpeg) {
            auto decoded = UIImage::imageWithData(*jpeg);
            ASSERT_NE(decoded, nullptr) << c.name;
            // Only the width is checked, and only for the cases that encoded, which are the
            // exact-size ones.
            EXPECT_EQ(decoded->width(), c.width) << c.name;
        }
    }
}
