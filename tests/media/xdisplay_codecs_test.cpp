// Pictures on a real X server: the display format comes from the bits per
// pixel the server stores, and a key frame of every codec, decoded and drawn
// through the handle API into a real window, shows the 32-bit picture (within
// the rounding of a 16-bit display). Run under Xvfb at depth 24 and 16 with
// QT_QPA_PLATFORM=xcb; elsewhere the tests skip.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/Media.h"
#include "media/MediaFactory.h"
#include "media/VideoDecoder.h"
#include "media/VideoRenderer.h"
#include "platform/qt/QtVideoWindow.h"
#include "support/QtTestApp.h"
#include "support/TestData.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

// The video window, counting the paints that reach the server.
class CountingWindow : public lumivo::QtVideoWindow {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        lumivo::QtVideoWindow::paintEvent(event);
        ++paints;
    }
};

class XDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb";
        testsupport::EnsureQtApp();
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        depth_ = QGuiApplication::primaryScreen()->depth();
        // The set-up script names the depth it started the server with.
        if (const char* want = std::getenv("LUMIVO_XDISPLAY_DEPTH")) {
            ASSERT_EQ(depth_, std::atoi(want));
        }
    }

    // The format a display of the server's depth must be drawn in.
    int ExpectedFormat() const {
        switch (depth_) {
            case 16: return PIXFMT_R565;
            case 15: return PIXFMT_R555;
            default: return PIXFMT_BGRA;  // 24 colour bits in 32-bit pixels
        }
    }
    // Largest difference per channel (blue, green, red) between the 32-bit
    // picture and what a display of this depth can show of it.
    int Tolerance(int channel) const {
        if (depth_ == 16) return channel == 1 ? 3 : 7;
        if (depth_ == 15) return 7;
        return 0;
    }

    static bool WaitFor(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 5000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    int depth_ = 0;
};

TEST_F(XDisplay, TheRendererTakesTheServersBitsPerPixelNotItsDepth) {
    CountingWindow window;
    window.setFixedSize(64, 48);
    CD2DVideoRenderer renderer(&window);
    ASSERT_EQ(renderer.Init(), MEDIA_OK);
    EXPECT_EQ(renderer.GetPixelFormat(), ExpectedFormat()) << "server depth " << depth_;
}

struct CodecCase {
    const char* name;
    int codec;
    Frames (*frames)();
};

Frames MjpegFrames() {
    return testsupport::SplitJpegFrames(testsupport::ReadFileBytes(testsupport::DataDir() + "/mjpeg_352x240.mjpeg"));
}
Frames Mpeg4Frames() {
    return testsupport::SplitMpeg4Vops(testsupport::ReadFileBytes(testsupport::DataDir() + "/mpeg4_352x240.m4v"));
}
Frames H264Frames() {
    return testsupport::SplitH264AccessUnits(testsupport::ReadFileBytes(testsupport::DataDir() + "/h264_352x240.h264"));
}

const CodecCase kCodecs[] = {
    {"Motion-JPEG", VIDEO_CODEC_MJPEG, MjpegFrames},
    {"MPEG-4", VIDEO_CODEC_MPEG4, Mpeg4Frames},
    {"H.264", VIDEO_CODEC_H264, H264Frames},
};

constexpr int kW = 352, kH = 240;

// The key frame as the codec's decoder gives it for a 32-bit display.
QImage ThirtyTwoBitPicture(const CodecCase& c, const std::vector<uint8_t>& frame) {
    std::unique_ptr<CVideoDecoder> d(CreateVideoDecoderForCodec(c.codec));
    if (!d || d->Init(kW, kH, PIXFMT_BGRA) != MEDIA_OK) return {};
    QImage img(kW, kH, QImage::Format_RGB32);
    std::vector<BYTE> out(size_t(kW) * kH * 4);
    int len = 0;
    if (d->Decode(frame.data(), int(frame.size()), kW, kH, 1, 0, out.data(), &len, out.size()) != MEDIA_OK)
        return {};
    for (int y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int x = 0; x < kW; ++x) {
            const BYTE* p = &out[(size_t(y) * kW + x) * 4];
            row[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return img;
}

// Worst channel difference and where, or an empty text when within tolerance.
std::string Compare(const QImage& want, const QImage& got, int tolB, int tolG, int tolR) {
    if (got.size() != want.size()) return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
            const int db = std::abs(qBlue(a) - qBlue(b)), dg = std::abs(qGreen(a) - qGreen(b)),
                      dr = std::abs(qRed(a) - qRed(b));
            if (db > tolB || dg > tolG || dr > tolR) {
                char text[160];
                std::snprintf(text, sizeof text, "pixel (%d, %d): want %06X, shown %06X", x, y, a & 0xFFFFFFu,
                              b & 0xFFFFFFu);
                return text;
            }
        }
    return {};
}

// The picture in a 24-bit BMP file image as 32-bit pixels.
QImage FromSnapshot(const BYTE* bmp) {
    const int w = int(bmp[18] | bmp[19] << 8), h = int(bmp[22] | bmp[23] << 8);
    const size_t row = (size_t(w) * 24 + 31) / 32 * 4;
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const BYTE* in = bmp + 54 + size_t(h - 1 - y) * row;
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]));
    }
    return img;
}

TEST_F(XDisplay, AKeyFrameOfEveryCodecShowsTheThirtyTwoBitPicture) {
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth_));
        const Frames frames = c.frames();
        ASSERT_FALSE(frames.empty());
        const QImage want = ThirtyTwoBitPicture(c, frames[0]);
        ASSERT_FALSE(want.isNull());

        CountingWindow window;
        window.setFixedSize(kW, kH);
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));

        const HMEDIA h = MediaCreate(&window, &window);
        ASSERT_NE(h, 0u);
        MediaSetDrawFromMemory(h, TRUE);
        MediaSetDisplayRect(h, RECT{0, 0, kW, kH});
        BYTE* picture = nullptr;
        int bytes = 0;
        ASSERT_EQ(MediaDecodeVideo(h, frames[0].data(), int(frames[0].size()), kW, kH, MEDIA_FRAME_KEY, c.codec, 0,
                                   &picture, &bytes),
                  1);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(bytes, FrameBytesForFormat(ExpectedFormat(), kW, kH));
        const int paints = window.paints;
        EXPECT_EQ(MediaDrawDecodedVideo(h, picture, bytes, kW, kH, c.codec), MEDIA_OK);
        delete[] picture;
        ASSERT_TRUE(WaitFor([&] { return window.paints > paints; }));
        QCoreApplication::processEvents();

        // What the server holds in the window.
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(Compare(want, shown, Tolerance(0), Tolerance(1), Tolerance(2)), "") << "window on the server";

        // The snapshot is made from the same decode surface.
        BYTE* bmp = nullptr;
        ASSERT_EQ(MediaGetSnapshot(h, &bmp), 1);
        EXPECT_EQ(Compare(want, FromSnapshot(bmp), Tolerance(0), Tolerance(1), Tolerance(2)), "") << "snapshot";
        delete[] bmp;
        MediaDestroy(h);
    }
}

}  // namespace
