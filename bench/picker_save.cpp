// The picker's save path (JPEG at compression quality 0.8, then an atomic
// write) on a 12-megapixel photo, beside libjpeg-turbo's own encode of the same
// pixels at the same settings plus a plain write. "ratio" is the save path's
// time over the baseline's.

#include "platform/foundation/NSData.h"
#include "platform/uikit/UIImage.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

constexpr unsigned kWidth = 4000;
constexpr unsigned kHeight = 3000;

// A gradient with sensor-like noise, so the encoder has real detail to keep.
std::shared_ptr<UIImage> syntheticPhoto()
{
    std::vector<std::uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
    std::minstd_rand noise(12345);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            auto* pixel = &rgba[(std::size_t(y) * kWidth + x) * 4];
            int grain = int(noise() % 24) - 12;
            pixel[0] = std::uint8_t(std::clamp(int(x * 255 / kWidth) + grain, 0, 255));
            pixel[1] = std::uint8_t(std::clamp(int(y * 255 / kHeight) + grain, 0, 255));
            pixel[2] = std::uint8_t(std::clamp(int((x + y) * 255 / (kWidth + kHeight)) + grain, 0, 255));
            pixel[3] = 255;
        }
    }
    return std::make_shared<UIImage>(kWidth, kHeight, std::move(rgba), false);
}

class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vrax-bench-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool baselineSave(const UIImage& image, const std::string& path)
{
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long length = 0;
    bool ok = tjCompress2(encoder, image.rgba().data(), int(image.width()), 0, int(image.height()), TJPF_RGBX, &jpeg, &length,
                  TJSAMP_420, vrax::uikit::jpegQualityForCompressionQuality(0.8), 0)
        == 0;
    if (ok) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ok = file && std::fwrite(jpeg, 1, length, file) == length;
        if (file)
            ok = std::fclose(file) == 0 && ok;
    }
    tjFree(jpeg);
    tjDestroy(encoder);
    return ok;
}

bool pickerSave(const std::shared_ptr<UIImage>& image, const std::string& path)
{
    auto data = UIImageJPEGRepresentation(image, 0.8);
    return data && data->writeToFile_atomically(path, true);
}

template<typename Function>
double secondsOf(Function function)
{
    auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PickerSaveBesideLibjpegTurbo(benchmark::State& state)
{
    static auto* photo = new std::shared_ptr<UIImage>(syntheticPhoto());
    Folder folder;
    double saveSeconds = 0;
    double baselineSeconds = 0;
    for (auto _ : state) {
        bool saved = true;
        double save = secondsOf([&] { saved = pickerSave(*photo, folder.file("profile.jpg")); });
        double baseline = secondsOf([&] { saved = baselineSave(**photo, folder.file("baseline.jpg")) && saved; });
        if (!saved) {
            state.SkipWithError("a save failed");
            break;
        }
        state.SetIterationTime(save);
        saveSeconds += save;
        baselineSeconds += baseline;
    }
    if (baselineSeconds > 0) {
        auto iterations = double(state.iterations());
        state.counters["save_ms"] = saveSeconds * 1000 / iterations;
        state.counters["baseline_ms"] = baselineSeconds * 1000 / iterations;
        state.counters["ratio"] = saveSeconds / baselineSeconds;
    }
}

} // namespace

BENCHMARK(BM_PickerSaveBesideLibjpegTurbo)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
