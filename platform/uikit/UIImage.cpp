/*
 * Turns JPEG or PNG bytes into an RGBA UIImage, and encodes images back to JPEG. imageWithData
 * picks the decoder from the data's leading bytes, and each decoder fills a width × height × 4
 * buffer. UIImageJPEGRepresentation checks that the buffer fits the image, flattens images with
 * alpha to RGB, maps the quality and compresses at 4:2:0. It then calls a test observer, which is
 * shared state kept behind a mutex.
 */
#include "UIImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <png.h>
#include <turbojpeg.h>

namespace {

// Data shorter than the signature never matches, so memcmp never reads past the end.
bool startsWith(const NSData& data, const std::uint8_t* magic, std::size_t length)
{
    return data.length() >= length && std::memcmp(data.bytes(), magic, length) == 0;
}

// Owns a TurboJPEG handle.
class TurboJPEG {
public:
    // The handle is owned here so that every early return destroys it.
    explicit TurboJPEG(tjhandle handle) : m_handle(handle) { }
    ~TurboJPEG()
    {
        if (m_handle)
            tjDestroy(m_handle);
    }
    TurboJPEG(const TurboJPEG&) = delete;
    TurboJPEG& operator=(const TurboJPEG&) = delete;
    tjhandle get() const { return m_handle; }

private:
    tjhandle m_handle;
};

std::shared_ptr<UIImage> decodeJPEG(const NSData& data)
{
    TurboJPEG decoder(tjInitDecompress());
    if (!decoder.get())
        return nullptr;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* bytes = const_cast<unsigned char*>(data.bytes());
    auto length = static_cast<unsigned long>(data.length());
    // Only the header is read at this point. A header error, or a zero or negative size, answers
    // nullptr before any pixel buffer is allocated.
    if (tjDecompressHeader3(decoder.get(), bytes, length, &width, &height, &subsampling, &colorspace) != 0 || width <= 0 || height <= 0)
        return nullptr;
    // The size is computed in size_t, so large pictures do not overflow int. For example, 640 ×
    // 480 needs 640 * 480 * 4 = 1,228,800 bytes.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // A warning (a truncated or slightly damaged file) still gives a picture.
    if (tjDecompress2(decoder.get(), bytes, length, rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0
        && tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return nullptr;
    return std::make_shared<UIImage>(static_cast<unsigned>(width), static_cast<unsigned>(height), std::move(rgba), false);
}

std::shared_ptr<UIImage> decodePNG(const NSData& data)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.bytes(), data.length()))
        return nullptr;
    // Alpha is judged from the file's own format, before the format is overwritten to ask for RGBA
    // output.
    bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE uses the RGBA format just set, so the buffer holds width * height * 4 bytes.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    if (image.width == 0 || image.height == 0)
        return nullptr;
    return std::make_shared<UIImage>(image.width, image.height, std::move(rgba), hasAlpha);
}

// Whether the pixels fill the image exactly: the encoder reads width * height
// pixels whatever the buffer holds.
bool pixelsFillTheImage(const UIImage& image)
{
    std::size_t pixels = 0;
    std::size_t bytes = 0;
    // Both products are checked for overflow, and the size must match exactly. For example, 100 ×
    // 50 needs 20,000 bytes; a buffer of 19,996 or 20,004 bytes fails.
    return !__builtin_mul_overflow(static_cast<std::size_t>(image.width()), static_cast<std::size_t>(image.height()), &pixels)
        && !__builtin_mul_overflow(pixels, std::size_t { 4 }, &bytes)
        && image.rgba().size() == bytes;
}

struct EncodingObserver {
    std::mutex lock;
    std::function<void()> observer;
};

// Leaked: images may be encoded while the process exits.
EncodingObserver& encodingObserver()
{
    // The callback sits beside a mutex because it may be set on one thread and read on the
    // encoding thread.
    static auto* observer = new EncodingObserver;
    return *observer;
}

void reportEncoding()
{
    std::function<void()> observer;
    {
        auto& state = encodingObserver();
        std::lock_guard guard(state.lock);
        // The callback is copied under the lock and called after the lock is released, so an
        // observer that installs a new observer does not block on the same mutex.
        observer = state.observer;
    }
    if (observer)
        observer();
}

} // namespace

UIImage::UIImage(unsigned width, unsigned height, std::vector<std::uint8_t> rgba, bool hasAlpha)
    : m_width(width)
    , m_height(height)
    , m_rgba(std::move(rgba))
    , m_hasAlpha(hasAlpha)
{
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path)
{
    auto data = NSData::dataWithContentsOfFile(path);
    return data ? imageWithData(*data) : nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const NSData& data)
{
    static const std::uint8_t jpegMagic[] = { 0xFF, 0xD8, 0xFF };
    static const std::uint8_t pngMagic[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (startsWith(data, jpegMagic, sizeof jpegMagic))
        return decodeJPEG(data);
    if (startsWith(data, pngMagic, sizeof pngMagic))
        return decodePNG(data);
    return nullptr;
}

namespace vrax::uikit {

int jpegQualityForCompressionQuality(double compressionQuality)
{
    // Comparisons with NaN are all false, so clamp cannot place it. It is sent straight to quality
    // 1, the same as 0.0.
    if (std::isnan(compressionQuality))
        return 1;
    double clamped = std::clamp(compressionQuality, 0.0, 1.0);
    // Examples: 0.8 gives 80. 0.004 rounds to 0 and is raised to 1. 1.7 clamps to 1.0 and gives
    // 100.
    return std::clamp(static_cast<int>(std::lround(clamped * 100.0)), 1, 100);
}

void setJPEGEncodingObserverForTesting(std::function<void()> observer)
{
    auto& state = encodingObserver();
    std::lock_guard guard(state.lock);
    state.observer = std::move(observer);
}

} // namespace vrax::uikit

std::shared_ptr<NSData> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, double compressionQuality)
{
    // A zero width or height, or a buffer of the wrong size, answers nullptr before any encoder is
    // made.
    if (!image || image->width() == 0 || image->height() == 0 || !pixelsFillTheImage(*image))
        return nullptr;
    auto width = static_cast<int>(image->width());
    auto height = static_cast<int>(image->height());

    const std::uint8_t* source = image->rgba().data();
    // RGBX lets the encoder read the 4-byte pixels in place and skip the fourth byte.
    int pixelFormat = TJPF_RGBX;
    std::vector<std::uint8_t> flattened;
    if (image->hasAlpha()) {
        // Premultiplied colour with the alpha dropped: transparent is black.
        const auto& rgba = image->rgba();
        // Each channel becomes channel * alpha / 255, rounded to nearest. For example, red 200 at
        // alpha 128 gives (25600 + 127) / 255 = 100, and alpha 0 gives 0.
        flattened.resize(rgba.size() / 4 * 3);
        for (std::size_t from = 0, to = 0; from < rgba.size(); from += 4, to += 3) {
            unsigned alpha = rgba[from + 3];
            for (int channel = 0; channel < 3; ++channel)
                flattened[to + channel] = static_cast<std::uint8_t>((rgba[from + channel] * alpha + 127) / 255);
        }
        source = flattened.data();
        pixelFormat = TJPF_RGB;
    }

    TurboJPEG encoder(tjInitCompress());
    if (!encoder.get())
        return nullptr;
    unsigned char* jpeg = nullptr;
    unsigned long jpegLength = 0;
    int quality = vrax::uikit::jpegQualityForCompressionQuality(compressionQuality);
    // A pitch of 0 makes TurboJPEG take the row length from the width and pixel format, which
    // matches the unpadded rows. Because jpeg starts null, the library allocates the output
    // buffer.
    int failed = tjCompress2(encoder.get(), source, width, 0, height, pixelFormat, &jpeg, &jpegLength, TJSAMP_420, quality, 0);
    std::shared_ptr<NSData> data;
    if (!failed && jpeg)
        data = std::make_shared<NSData>(std::vector<std::uint8_t>(jpeg, jpeg + jpegLength));
    // The output is copied into the NSData first, then the library's buffer is released whether or
    // not compression succeeded.
    tjFree(jpeg);
    // The observer runs only after a successful encoding, on the calling thread.
    if (data)
        reportEncoding();
    return data;
}
