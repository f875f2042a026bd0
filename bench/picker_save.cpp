// The picker's save path (JPEG at compression quality 0.8, then an atomic
// write) on photos of 1, 12 and 48 megapixels and on a 12-megapixel image with
// alpha, beside libjpeg-turbo's own encode of the same pixels at the same
// settings followed by
//   - a plain write (open, write, close), and
//   - a write just as durable as the picker's: a temporary file beside the
//     target, fsync, rename over the target, fsync of the folder.
// A translucent image is flattened onto black before either encode, as the
// picker's encoder does. The three run one after the other in every round,
// the baselines first in every other round.
//
//     result picker_save.NAME_over_plain    the save path's time over encode + plain write (median of paired rounds)
//     result picker_save.NAME_over_durable  the save path's time over encode + durable write

#include "support/Measure.h"

#include "platform/foundation/NSData.h"
#include "platform/uikit/UIImage.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <turbojpeg.h>
#include <unistd.h>

using namespace vrax::bench;

namespace {

struct Photo {
    unsigned width;
    unsigned height;
    bool hasAlpha;
    std::vector<std::uint8_t> rgba; // the baseline's own copy of the pixels
    std::shared_ptr<UIImage> image;
};

// A gradient with sensor-like noise, so the encoder has real detail to keep;
// with alpha, a translucency that varies across the image.
Photo syntheticPhoto(unsigned width, unsigned height, bool hasAlpha)
{
    std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4);
    std::minstd_rand noise(12345);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            auto* pixel = &rgba[(std::size_t(y) * width + x) * 4];
            int grain = int(noise() % 24) - 12;
            pixel[0] = std::uint8_t(std::clamp(int(x * 255 / width) + grain, 0, 255));
            pixel[1] = std::uint8_t(std::clamp(int(y * 255 / height) + grain, 0, 255));
            pixel[2] = std::uint8_t(std::clamp(int((x + y) * 255 / (width + height)) + grain, 0, 255));
            pixel[3] = hasAlpha ? std::uint8_t((x / 7 + y / 5) % 256) : 255;
        }
    }
    auto image = std::make_shared<UIImage>(width, height, rgba, hasAlpha);
    return { width, height, hasAlpha, std::move(rgba), std::move(image) };
}

bool writeAll(int fd, const unsigned char* bytes, unsigned long length)
{
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0)
            return false;
        bytes += written;
        length -= static_cast<unsigned long>(written);
    }
    return true;
}

bool plainWrite(const std::string& path, const unsigned char* bytes, unsigned long length)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes, length);
    return ::close(fd) == 0 && ok;
}

bool durableWrite(const std::string& folder, const std::string& path, const unsigned char* bytes, unsigned long length)
{
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, bytes, length) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && folderFd >= 0 && ::fsync(folderFd) == 0;
    if (folderFd >= 0)
        ::close(folderFd);
    return ok;
}

enum class Write { Plain, Durable };

bool baselineSave(const Photo& photo, const TemporaryFolder& folder, Write write)
{
    const unsigned char* pixels = photo.rgba.data();
    int format = TJPF_RGBX;
    std::vector<std::uint8_t> flattened;
    if (photo.hasAlpha) {
        flattened.resize(photo.rgba.size() / 4 * 3);
        for (std::size_t from = 0, to = 0; from < photo.rgba.size(); from += 4, to += 3) {
            unsigned alpha = photo.rgba[from + 3];
            for (int channel = 0; channel < 3; ++channel)
                flattened[to + channel] = std::uint8_t((photo.rgba[from + channel] * alpha + 127) / 255);
        }
        pixels = flattened.data();
        format = TJPF_RGB;
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    bool ok = encoder
        && tjCompress2(encoder, pixels, int(photo.width), 0, int(photo.height), format, &jpeg, &length, TJSAMP_420,
               vrax::uikit::jpegQualityForCompressionQuality(0.8), 0)
            == 0;
    if (ok) {
        ok = write == Write::Plain ? plainWrite(folder.file("plain.jpg"), jpeg, length)
                                   : durableWrite(folder.path(), folder.file("durable.jpg"), jpeg, length);
    }
    tjFree(jpeg);
    if (encoder)
        tjDestroy(encoder);
    return ok;
}

bool pickerSave(const Photo& photo, const TemporaryFolder& folder)
{
    auto data = UIImageJPEGRepresentation(photo.image, 0.8);
    return data && data->writeToFile_atomically(folder.file("profile.jpg"), true);
}

struct Case {
    const char* name;
    unsigned width;
    unsigned height;
    bool hasAlpha;
    int rounds;
    bool hasTarget;
};

void BM_PickerSave(benchmark::State& state, Case which)
{
    auto photo = syntheticPhoto(which.width, which.height, which.hasAlpha);
    TemporaryFolder folder;
    PairedSamples overPlain;
    PairedSamples overDurable;
    for (auto _ : state) {
        double save = 0, plain = 0, durable = 0;
        bool saved = true;
        auto measureSave = [&] { save = secondsOf([&] { saved = pickerSave(photo, folder) && saved; }); };
        auto measureBaselines = [&] {
            plain = secondsOf([&] { saved = baselineSave(photo, folder, Write::Plain) && saved; });
            durable = secondsOf([&] { saved = baselineSave(photo, folder, Write::Durable) && saved; });
        };
        inAlternatingOrder(overPlain.size(), measureSave, measureBaselines);
        if (!saved) {
            fail(state, "a save failed");
            break;
        }
        state.SetIterationTime(save);
        overPlain.add(save, plain);
        overDurable.add(save, durable);
    }
    if (overPlain.size() != static_cast<std::size_t>(state.iterations()))
        return;
    state.counters["save_ms"] = overPlain.medianSide() * 1000;
    state.counters["plain_ms"] = overPlain.medianBaseline() * 1000;
    state.counters["durable_ms"] = overDurable.medianBaseline() * 1000;
    state.counters["over_plain"] = overPlain.medianRatio();
    state.counters["over_durable"] = overDurable.medianRatio();
    auto rounds = "rounds=" + std::to_string(overPlain.size());
    auto name = std::string("picker_save.") + which.name;
    report(name + "_over_plain", overPlain.medianRatio(),
        std::string(which.hasTarget ? "target<=1.05 " : "") + rounds + " " + attribute("save_ms", overPlain.medianSide() * 1000, 1) + " "
            + attribute("plain_ms", overPlain.medianBaseline() * 1000, 1));
    report(name + "_over_durable", overDurable.medianRatio(),
        std::string(which.hasTarget ? "target<=1.00 " : "") + rounds + " " + attribute("save_ms", overDurable.medianSide() * 1000, 1) + " "
            + attribute("durable_ms", overDurable.medianBaseline() * 1000, 1));
}

const Case cases[] = {
    { "1mp", 1152, 864, false, 40, false },
    { "12mp", 4000, 3000, false, 30, true },
    { "48mp", 8000, 6000, false, 5, false },
    { "12mp_alpha", 4000, 3000, true, 15, false },
};

[[maybe_unused]] const bool registered = [] {
    for (auto& which : cases)
        benchmark::RegisterBenchmark((std::string("BM_PickerSave/") + which.name).c_str(), BM_PickerSave, which)
            ->UseManualTime()
            ->Iterations(which.rounds)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

VRAX_BENCHMARK_MAIN()
