// Draw path of one 1920 x 1080 BGRA picture into a 1280 x 720 display
// rectangle through the media library (row copy into the decode surface,
// stretch into the off-screen surface, two text lines, present into a
// window), beside a plain QImage::scaled of the same picture to the same
// size. Both run on one core.
#include <sched.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/Media.h"
#include "media/VideoRenderer.h"
#include "platform/SimdLevel.h"
#include "platform/qt/SoftDraw.h"
#include "platform/VideoWindow.h"

namespace {

constexpr int kSrcW = 1920, kSrcH = 1080;
constexpr int kDstW = 1280, kDstH = 720;

// A window that keeps a copy of what it is shown, as a real one does.
class CopyWindow : public lumivo::IVideoWindow {
public:
    void GetClientSize(int* w, int* h) const override {
        *w = kDstW;
        *h = kDstH;
    }
    void Present(const uint8_t* pixels, int width, int height, int pitch) override {
        const size_t row = size_t(width) * 4;
        buffer_.resize(row * size_t(height));
        for (int y = 0; y < height; ++y) std::memcpy(&buffer_[row * size_t(y)], pixels + size_t(y) * pitch, row);
        ++frames_;
    }
    long frames_ = 0;

private:
    std::vector<uint8_t> buffer_;
};

using Clock = std::chrono::steady_clock;

template <typename F>
double FramesPerSecond(F&& frame, double seconds) {
    int n = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        frame();
        ++n;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return n / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // A picture with detail everywhere (gradients and a grid).
    std::vector<uint8_t> pixels(size_t(kSrcW) * kSrcH * 4);
    for (int y = 0; y < kSrcH; ++y)
        for (int x = 0; x < kSrcW; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kSrcW + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t((x ^ y) & 0xFF);
            p[3] = 0;
        }

    CopyWindow window;
    MediaInitialize();
    HMEDIA h = MediaCreate(&window, &window);
    MediaSetDrawFromMemory(h, 1);
    MediaSetDisplayRect(h, RECT{0, 0, kDstW, kDstH});
    MediaAddOsdText(h, "2024-05-01 12:34:56", 7, 1);
    MediaAddOsdText(h, "Video 1920 x 1080  1 x", 27, 1);
    auto ours = [&] {
        if (MediaDrawDecodedVideo(h, pixels.data(), int(pixels.size()), kSrcW, kSrcH, VIDEO_CODEC_MJPEG) != MEDIA_OK) {
            std::fprintf(stderr, "draw failed: 0x%X\n", unsigned(MediaGetLastError()));
            std::exit(1);
        }
    };
    // The first draws make the surfaces.
    for (int i = 0; i < 3; ++i) ours();

    const QImage source(pixels.data(), kSrcW, kSrcH, kSrcW * 4, QImage::Format_RGB32);
    volatile int sink = 0;
    auto reference = [&] {
        QImage scaled = source.scaled(kDstW, kDstH, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        sink = sink + scaled.constBits()[0];
    };

    double bestOurs = 0, bestRef = 0;
    for (int round = 0; round < 3; ++round) {
        bestOurs = std::max(bestOurs, FramesPerSecond(ours, 1.0));
        bestRef = std::max(bestRef, FramesPerSecond(reference, 1.0));
    }
    std::printf("draw path 1920x1080 BGRA -> 1280x720 (copy, stretch, 2 text lines, present), one core\n");
    const lumivo::RowStretcher stretch(kSrcW, kDstW, 4);
    std::printf("  media library draw:   %8.1f frames/s (row stretch path %s, this processor's)\n", bestOurs,
                stretch.Path());
    std::printf("  QImage::scaled alone: %8.1f frames/s\n", bestRef);
    std::printf("  ratio (ours / reference): %.2fx\n", bestOurs / bestRef);
    // The row stretch has a plain and an AVX-512 path: the draw again on the
    // plain one when this processor takes the other.
    if (std::strcmp(stretch.Path(), "scalar") != 0) {
        lumivo::ForceSimdLevel(lumivo::SimdLevel::Scalar);
        double forced = 0;
        for (int round = 0; round < 3; ++round) forced = std::max(forced, FramesPerSecond(ours, 1.0));
        lumivo::ReleaseSimdLevel();
        std::printf("  media library draw:   %8.1f frames/s (row stretch path scalar, forced), ratio %.2fx\n", forced,
                    forced / bestRef);
    }

    // Where the time of our path goes.
    {
        CopyWindow w2;
        CD2DVideoRenderer r(&w2);
        r.Init();
        r.SetSlotWindow(1, &w2);
        r.SetDisplayRect(1, RECT{0, 0, kDstW, kDstH});
        for (int i = 0; i < 3; ++i) {
            r.DrawDecodedImage(1, pixels.data(), int(pixels.size()), kSrcW, kSrcH);
            r.DrawOffscreenImage(1);
            r.DrawFrontSurface(1);
        }
        const char* line = "2024-05-01 12:34:56";
        const double copy = FramesPerSecond([&] { r.DrawDecodedImage(1, pixels.data(), int(pixels.size()), kSrcW, kSrcH); }, 0.5);
        const double stretch = FramesPerSecond([&] { r.DrawOffscreenImage(1); }, 0.5);
        const double text = FramesPerSecond([&] { r.DrawOsdText(0, 1, line, int(std::strlen(line)), 0xFFFFFF, 7, 7, 500, 20); }, 0.5);
        const double present = FramesPerSecond([&] { r.DrawFrontSurface(1); }, 0.5);
        std::printf("  per step (ms): copy with one-pass scale %.3f, scale alone (redraw) %.3f, one text line %.3f, present %.3f\n", 1000 / copy,
                    1000 / stretch, 1000 / text, 1000 / present);
    }

    MediaDestroy(h);
    MediaUninitialize();
    return 0;
}
