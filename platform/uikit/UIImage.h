#pragma once

// A decoded bitmap image, and its JPEG encoding. Images are immutable, so they
// may be used on any thread.

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage : public NSObject {
public:
    // Decodes a JPEG or PNG file (told apart by its content, not its name).
    // nullptr when the file cannot be read or is not an image of either kind.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<UIImage> imageWithData(const NSData&);

    // Pixels are RGBA, 8 bits a channel, rows top to bottom without padding;
    // colour is not premultiplied by alpha. `hasAlpha` is false for images
    // whose every pixel is opaque by their format (JPEG; PNG without alpha).
    // `rgba` should hold width * height * 4 bytes: an image whose pixels do not
    // fill it exactly is kept, but has no JPEG representation.
    UIImage(unsigned width, unsigned height, std::vector<std::uint8_t> rgba, bool hasAlpha);

    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    bool hasAlpha() const { return m_hasAlpha; }
    const std::vector<std::uint8_t>& rgba() const { return m_rgba; }

private:
    unsigned m_width;
    unsigned m_height;
    std::vector<std::uint8_t> m_rgba;
    bool m_hasAlpha;
};

// The image as JPEG data, or nullptr when it cannot be encoded (no image, an
// empty one, one whose pixels do not match its size, or an encoder failure).
//
// `compressionQuality` is UIKit's scale, 0.0 (smallest file) to 1.0 (best
// quality). libjpeg's scale runs from 1 to 100, so the quality becomes
// round(compressionQuality * 100), held within 1...100: 0.8 encodes at libjpeg
// quality 80, 0.0 at 1 and 1.0 at 100; values outside 0...1 are clamped and
// NaN counts as 0.0. Chroma is subsampled 4:2:0. JPEG has no alpha: a
// translucent image is flattened onto black, as UIKit does.
std::shared_ptr<NSData> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, double compressionQuality);

namespace vrax::uikit {
// The libjpeg quality (1...100) that a UIKit compression quality encodes at.
int jpegQualityForCompressionQuality(double compressionQuality);

// Called on the encoding thread each time `UIImageJPEGRepresentation` has
// encoded an image, so a test can act between the encoding and what follows
// it. Empty: nobody.
void setJPEGEncodingObserverForTesting(std::function<void()>);
}
