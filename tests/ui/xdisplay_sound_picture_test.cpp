// Sound against picture by hand, on the wall clock, through the real player
// window: flash-and-tone cards (ten pictures a second, black but for a white
// one at each second's start, a 1 kHz tone in the sound record after it) are
// searched and played with real clicks; a screen sampler with its own X
// connection times each white picture on the screen, parec times each tone
// PulseAudio plays, both on CLOCK_MONOTONIC. Prints, per second, the tone's
// start minus its picture's, the first tone after each Play click, and any
// click (a short burst in a second's silence).
//
// A wall-clock check: it runs only when LUMIVO_WALL_CLOCK_CHECKS is set, on
// an otherwise idle machine, with an X server, xdotool, and PulseAudio
// (Debian packages pulseaudio and pulseaudio-utils) whose default sink is a
// null sink named "nullsink". As root, for example:
//
//   Xvfb :71 -screen 0 1280x1024x24 -nolisten tcp &
//   export XDG_RUNTIME_DIR=/tmp/lumivo-pulse; mkdir -p $XDG_RUNTIME_DIR
//   pulseaudio -D -n --system=false --exit-idle-time=-1 --load="module-null-sink sink_name=nullsink"
//       --load=module-native-protocol-unix        (one line)
//   pactl set-default-sink nullsink
//   DISPLAY=:71 QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=pulseaudio LUMIVO_WALL_CLOCK_CHECKS=1
//       build/tests/ui_xdisplay_sound_picture_test        (one line)
//
// (pulseaudio -k with the same XDG_RUNTIME_DIR stops it.)
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QPalette>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#if LUMIVO_HAVE_XCB
#include <xcb/xcb.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "app/LumivoDlg.h"
#include "playback/Lumivo.h"
#include "playback/PlayState.h"
#include "playback/PlaybackDlg.h"
#include "platform/qt/QtVideoWindow.h"
#include "recording/FrameRecord.h"
#include "recording/RecordingFormat.h"
#include "support/ByHand.h"
#include "support/CardBuilder.h"
#include "support/PanelTestKit.h"
#include "support/RealLibraryServices.h"
#include "support/RecordingBuilder.h"
#include "support/ScreenKit.h"
#include "support/TestData.h"
#include "support/WallClockSound.h"
#include "ui/controls/PngButton.h"

using namespace testsupport;

namespace {

constexpr int kWidth = 352, kHeight = 240, kFps = 10;

// Pictures of a flash card coded by libavcodec: `count` pictures, black but
// for every tenth (from the first) white. Motion JPEG from the native
// encoder; H.264 from libx264, Annex B with a delimiter before each access
// unit, a key picture every ten, no B-pictures. Empty when the encoder is
// missing.
std::vector<std::vector<uint8_t>> FlashPictures(int videoCodec, int count) {
    std::vector<std::vector<uint8_t>> out;
    const bool h264 = videoCodec == REC_VIDEO_H264;
    const AVCodec* codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kWidth;
    ctx->height = kHeight;
    ctx->time_base = {1, kFps};
    ctx->framerate = {kFps, 1};
    ctx->pix_fmt = h264 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUVJ420P;
    ctx->gop_size = kFps;
    ctx->max_b_frames = 0;
    AVDictionary* opts = nullptr;
    av_log_set_level(AV_LOG_ERROR);  // libx264's summary would bury the figures
    if (h264) {
        av_dict_set(&opts, "preset", "veryfast", 0);
        av_dict_set(&opts, "tune", "zerolatency", 0);
        av_dict_set(&opts, "x264-params", "aud=1:keyint=10:min-keyint=10:scenecut=0:bframes=0", 0);
    }
    const int opened = avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    if (opened < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < count; ++i) {
        frame->format = ctx->pix_fmt;
        frame->width = kWidth;
        frame->height = kHeight;
        av_frame_get_buffer(frame, 0);
        const bool white = i % kFps == 0;
        const int luma = h264 ? (white ? 235 : 16) : (white ? 255 : 0);
        for (int y = 0; y < kHeight; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], luma, kWidth);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < kHeight / 2; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane], 128, kWidth / 2);
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// Whether PulseAudio answers with the null sink "nullsink" as its default
// sink; *why says what is missing.
bool PulseWithNullSink(std::string* why) {
    QProcess p;
    p.start(QStringLiteral("pactl"), {"info"});
    if (!p.waitForStarted(5000) || !p.waitForFinished(10000) || p.exitCode() != 0) {
        *why = "needs PulseAudio: pactl info fails";
        return false;
    }
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    if (!info.contains(QStringLiteral("Default Sink: nullsink"))) {
        *why = "needs a null sink named nullsink as PulseAudio's default sink";
        return false;
    }
    return true;
}

#if LUMIVO_HAVE_XCB
// Reads an 8x8 patch of the screen around a point every 2 ms through its own
// X connection and notes, on CLOCK_MONOTONIC, each time it turns white (mean
// luminance above half) after being black: the middle of the request.
class ScreenSampler {
public:
    explicit ScreenSampler(const QPoint& centre) : x_(int16_t(centre.x() - 4)), y_(int16_t(centre.y() - 4)) {
        int screenNumber = 0;
        conn_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn_))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        root_ = it.data->root;
        thread_ = std::thread([this] { Run(); });
    }
    ~ScreenSampler() {
        Stop();
        xcb_disconnect(conn_);
    }
    ScreenSampler(const ScreenSampler&) = delete;
    ScreenSampler& operator=(const ScreenSampler&) = delete;
    bool ok() const { return thread_.joinable() || stopped_; }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
            stopped_ = true;
        }
    }
    std::vector<double> WhiteOnsets() {
        std::lock_guard<std::mutex> g(m_);
        return onsets_;
    }
    // Reads made, and the longest time in ms from one to the next.
    std::pair<size_t, double> Reads() {
        std::lock_guard<std::mutex> g(m_);
        return {reads_, longest_};
    }

private:
    void Run() {
        int state = -1;  // unknown, black, white
        double next = NowMs(), last = 0;
        while (!stop_) {
            const double t0 = NowMs();
            xcb_get_image_cookie_t cookie =
                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x_, y_, 8, 8, ~0u);
            xcb_get_image_reply_t* reply = xcb_get_image_reply(conn_, cookie, nullptr);
            const double t1 = NowMs();
            if (reply != nullptr) {
                const uint8_t* px = xcb_get_image_data(reply);
                const int len = xcb_get_image_data_length(reply);
                const int bpp = len / 64;
                double sum = 0;
                for (int i = 0; i < 64 && bpp >= 2; ++i) {
                    int r, g, b;
                    if (bpp >= 3) {
                        b = px[i * bpp];
                        g = px[i * bpp + 1];
                        r = px[i * bpp + 2];
                    } else {  // 5-6-5
                        const int v = px[i * 2] | (px[i * 2 + 1] << 8);
                        r = ((v >> 11) & 31) * 255 / 31;
                        g = ((v >> 5) & 63) * 255 / 63;
                        b = (v & 31) * 255 / 31;
                    }
                    sum += 0.299 * r + 0.587 * g + 0.114 * b;
                }
                free(reply);
                const int now = sum / 64 > 127.5 ? 2 : 1;
                std::lock_guard<std::mutex> g(m_);
                if (now == 2 && state == 1)
                    onsets_.push_back((t0 + t1) / 2);
                state = now;
                if (reads_++ > 0)
                    longest_ = std::max(longest_, t1 - last);
                last = t1;
            }
            next += 2;
            const double wait = next - NowMs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(int64_t(wait * 1000)));
            else
                next = NowMs();
        }
    }
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    int16_t x_, y_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool stopped_ = false;
    std::mutex m_;
    std::vector<double> onsets_;
    size_t reads_ = 0;
    double longest_ = 0;
};
#endif

// Moves the pointer to a point, then clicks there through xdotool; answers
// the time just before the click command, or a negative number.
double TimedClick(const QPoint& at) {
    if (!XDoTool({"mousemove", QString::number(at.x()), QString::number(at.y())}))
        return -1;
    PumpFor(150);
    const double t = NowMs();
    return XDoTool({"click", "1"}) ? t : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Phase {
    std::string name;
    double start;
    bool oneX;  // sound expected with every second
};

// The phase a time falls in.
const Phase* PhaseAt(const std::vector<Phase>& phases, double t) {
    const Phase* in = nullptr;
    for (const Phase& p : phases)
        if (p.start <= t)
            in = &p;
    return in;
}

class SoundPictureByHand : public ByHand {
protected:
    // Skips unless a wall-clock check is asked for and PulseAudio plays into
    // the null sink; sends SDL's sound there.
    void NeedPulse() {
        if (std::getenv("LUMIVO_WALL_CLOCK_CHECKS") == nullptr)
            GTEST_SKIP() << "a wall-clock check: set LUMIVO_WALL_CLOCK_CHECKS, with PulseAudio and a null sink";
#if !LUMIVO_HAVE_XCB
        GTEST_SKIP() << "needs xcb to read the screen";
#endif
        std::string why;
        if (!PulseWithNullSink(&why))
            GTEST_SKIP() << why;
        if (QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            GTEST_SKIP() << "needs parec (pulseaudio-utils)";
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    }
};

}  // namespace

#if LUMIVO_HAVE_XCB

namespace {

// The measuring chain itself: a window of our own turns white and, at the
// same moment, a tone starts on an SDL stream that has been running for
// seconds; the same sampler and recorder time both. What it prints is the
// offset any program that plays through SDL to PulseAudio would show.
struct ToneSwitch {
    std::atomic<bool> start{false};
    int left = 0, phase = 0;
};

void FeedTone(void* user, Uint8* stream, int len) {
    auto* s = static_cast<ToneSwitch*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    if (s->start.exchange(false))
        s->left = 800;
    for (int i = 0; i < len / 2; ++i) {
        out[i] = s->left > 0 ? int16_t(16000 * std::sin(2 * M_PI * 1000 * s->phase++ / 8000.0)) : 0;
        if (s->left > 0 && --s->left == 0)
            s->phase = 0;
    }
}

}  // namespace

TEST_F(SoundPictureByHand, TheChainsOwnOffset) {
    NeedPulse();
    if (IsSkipped())
        return;
    ParecRecorder rec;
    ASSERT_TRUE(rec.ok());
    ASSERT_TRUE(PumpUntil([&] { return rec.Started(); }, 10000)) << "parec records nothing";
    QWidget lamp;
    lamp.setWindowFlags(Qt::FramelessWindowHint);
    lamp.setAutoFillBackground(true);
    auto light = [&](bool on) {
        QPalette pal = lamp.palette();
        pal.setColor(QPalette::Window, on ? Qt::white : Qt::black);
        lamp.setPalette(pal);
        lamp.repaint();
        QCoreApplication::processEvents();
    };
    light(false);
    lamp.setGeometry(200, 200, 320, 240);
    lamp.show();
    ASSERT_TRUE(PumpUntil([&] { return lamp.windowHandle() && lamp.windowHandle()->isExposed(); }));
    PumpFor(500);

    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ToneSwitch tone;
    SDL_AudioSpec want{}, have{};
    want.freq = 8000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = FeedTone;
    want.userdata = &tone;
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    ASSERT_NE(dev, 0u) << SDL_GetError();
    SDL_PauseAudioDevice(dev, 0);
    PumpFor(3000);  // PulseAudio past its start

    ScreenSampler sampler(CentreOf(&lamp));
    ASSERT_TRUE(sampler.ok()) << "no X connection for the sampler";
    PumpFor(300);
    std::vector<double> lit;
    for (int i = 0; i < 8; ++i) {
        light(true);
        tone.start = true;
        lit.push_back(NowMs());
        PumpFor(500);
        light(false);
        PumpFor(500);
    }
    PumpFor(500);
    sampler.Stop();
    SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    const std::vector<double> whites = sampler.WhiteOnsets();
    const std::vector<double> tones = rec.ToneStarts();
    std::vector<double> offsets;
    std::printf("the chain (SDL at %d Hz, %d samples a buffer): a window lit with a tone started on a running "
                "stream\n", have.freq, int(have.samples));
    for (double w : whites) {
        double best = 1e9;
        for (double t : tones)
            if (std::abs(t - w) < std::abs(best))
                best = t - w;
        double asked = 1e9;
        for (double l : lit)
            if (std::abs(w - l) < std::abs(asked))
                asked = w - l;
        if (std::abs(best) < 400) {
            offsets.push_back(best);
            std::printf("  white %+5.1f ms after it was asked for: tone %+6.1f ms\n", asked, best);
        } else {
            std::printf("  white %+5.1f ms after it was asked for: no tone\n", asked);
        }
    }
    const auto reads = sampler.Reads();
    std::printf("  sampler: %zu reads, longest gap %.1f ms\n", reads.first, reads.second);
    ASSERT_FALSE(offsets.empty());
    std::printf("  tone minus white: median %+.1f ms, from %+.1f to %+.1f ms\n", Median(offsets),
                *std::min_element(offsets.begin(), offsets.end()), *std::max_element(offsets.begin(), offsets.end()));
    lamp.close();
}

namespace {

struct ToneCard {
    const char* name;
    int videoCodec;
    int audioCodec;
    int format;
    int layout;
};

void PrintTo(const ToneCard& c, std::ostream* os) { *os << c.name; }

class ToneCardByHand : public SoundPictureByHand, public ::testing::WithParamInterface<ToneCard> {};

}  // namespace

// Searched by hand to its first picture, then: Play, Pause and Play, Fast
// Forward (x2), Pause and Play for x1 again (Play while fast playing in Time
// Search starts the search over), and on into the next recording, which
// the panel opens by itself.
TEST_P(ToneCardByHand, ToneMinusPictureOnTheScreen) {
    const ToneCard& c = GetParam();
    NeedPulse();
    if (IsSkipped())
        return;
    constexpr int kSeconds = 40;
    const std::vector<std::vector<uint8_t>> pictures = FlashPictures(c.videoCodec, kSeconds * kFps);
    if (pictures.empty())
        GTEST_SKIP() << "libavcodec has no encoder for " << c.name;
    ASSERT_EQ(pictures.size(), size_t(kSeconds * kFps));
    CardBuilder b(dir.File("card"), c.layout);
    for (int part = 0; part < 2; ++part) {
        ClipSpec clip;
        clip.start = LocalTime(2013, 10, 4, 10, 0, 0) + part * kSeconds;
        clip.seconds = kSeconds;
        clip.fps = kFps;
        clip.keyInterval = kFps;
        clip.codec = c.videoCodec;
        clip.width = kWidth;
        clip.height = kHeight;
        clip.video = pictures;
        clip.audio = true;
        clip.audioPerSecond = kFps;
        clip.audioCodec = c.audioCodec;
        clip.sound = FlashToneSound(kSeconds, c.audioCodec);
        ASSERT_EQ(clip.sound.size(), size_t(kSeconds * kFps));
        b.AddIndexedClip(part + 1, c.format, clip, 10);
    }
    b.Finish();

    ParecRecorder rec;
    ASSERT_TRUE(rec.ok());
    ASSERT_TRUE(PumpUntil([&] { return rec.Started(); }, 10000)) << "parec records nothing";
    RealLibraryServices services;
    CLumivoDlg dlg(&services);
    SearchToFirstPicture(dlg, services, b);
    if (HasFatalFailure())
        return;
    CPlaybackDlg* panel = dlg.PlaybackPanel();
    auto recording = [&] {
        std::lock_guard<std::recursive_mutex> turn(panel->PlaybackLock());
        return panel->FilePath();
    };
    const std::string first = recording();
    ScreenSampler sampler(CentreOf(dlg.VideoWindow()));
    ASSERT_TRUE(sampler.ok()) << "no X connection for the sampler";

    std::vector<Phase> phases{{"searched, paused", NowMs(), false}};
    std::vector<std::pair<std::string, double>> plays;  // each Play click: its phase, its time
    std::vector<double> pauses;
    auto press = [&](int id) {
        const double t = TimedClick(CentreOf(panel->Button(id)));
        EXPECT_GE(t, 0) << "xdotool failed";
        return t;
    };
    auto play = [&](const char* phase) {
        const double t = press(CPlaybackDlg::IDC_PLAY);
        phases.push_back({phase, t, true});
        plays.emplace_back(phase, t);
    };
    auto pause = [&] {
        pauses.push_back(press(CPlaybackDlg::IDC_PAUSE));
        phases.push_back({"paused", pauses.back(), false});
    };
    PumpFor(1500);  // the user reads the screen
    play("Search, then Play");
    PumpFor(4000);
    pause();
    PumpFor(1000);
    play("Pause, then Play");
    PumpFor(3000);
    phases.push_back({"x2", press(CPlaybackDlg::IDC_FAST_FORWARD), false});
    PumpFor(1000);
    pause();
    PumpFor(500);
    play("x2, then Pause and Play");
    const bool moved = PumpUntil([&] { return recording() != first; }, (kSeconds + 10) * 1000);
    EXPECT_TRUE(moved) << "the next recording never opened";
    if (moved) {
        // The last white picture of the first recording is a second before.
        phases.push_back({"into the next recording", NowMs() - 500, true});
        PumpFor(4000);
    }
    pause();
    PumpFor(1500);
    sampler.Stop();
    dlg.close();

    const std::vector<double> whites = sampler.WhiteOnsets();
    std::vector<int16_t> samples;
    std::vector<double> times;
    rec.Snapshot(&samples, &times);
    const std::vector<SoundRun> toneRuns = ParecRecorder::TonesOf(samples, times);
    int peak = 0;
    for (const SoundRun& r : toneRuns)
        peak = std::max(peak, r.peak);
    const double t0 = plays.front().second;
    std::printf("%s: times from the first Play click\n", c.name);
    for (const Phase& p : phases)
        std::printf("  %-26s from %7.0f ms\n", p.name.c_str(), p.start - t0);
    const std::vector<double> tones = rec.ToneStarts();
    for (double t : tones)
        if (t < t0)
            std::printf("  a tone at %7.0f ms, before the first Play\n", t - t0);

    // Each white picture after the first Play and its tone.
    struct PhaseFigures {
        std::vector<double> diffs;
        int missing = 0;
    };
    std::vector<PhaseFigures> figures(phases.size());
    for (double w : whites) {
        const Phase* p = PhaseAt(phases, w);
        if (p == nullptr)
            continue;
        double best = 1e9;
        for (double t : tones)
            if (std::abs(t - w) < std::abs(best))
                best = t - w;
        PhaseFigures& f = figures[size_t(p - phases.data())];
        if (std::abs(best) < 400) {
            f.diffs.push_back(best);
            std::printf("  %-26s white picture at %7.0f ms: tone %+5.0f ms\n", p->name.c_str(), w - t0, best);
            if (p->oneX) {
                EXPECT_GE(best, -45) << p->name << ", the picture at " << w - t0 << " ms";
                EXPECT_LE(best, 185) << p->name << ", the picture at " << w - t0 << " ms";
            }
        } else {
            ++f.missing;
            std::printf("  %-26s white picture at %7.0f ms: no tone\n", p->name.c_str(), w - t0);
            EXPECT_FALSE(p->oneX) << p->name << ": no tone with the picture at " << w - t0 << " ms";
        }
    }
    for (size_t i = 0; i < phases.size(); ++i) {
        const PhaseFigures& f = figures[i];
        if (f.diffs.empty() && f.missing == 0)
            continue;
        std::printf("  %-26s %zu seconds with a tone, %d without", phases[i].name.c_str(), f.diffs.size(), f.missing);
        if (!f.diffs.empty()) {
            const double med = Median(f.diffs);
            std::printf(": from %+.0f to %+.0f ms, median %+.0f ms", *std::min_element(f.diffs.begin(), f.diffs.end()),
                        *std::max_element(f.diffs.begin(), f.diffs.end()), med);
            if (phases[i].oneX) {
                EXPECT_LE(med, 150) << phases[i].name;
            }
        }
        std::printf("\n");
    }
    EXPECT_GT(whites.size(), size_t(kSeconds)) << "the sampler saw too few white pictures";

    // The first tone and white picture after each Play click.
    for (const auto& [name, click] : plays) {
        const auto tone = std::upper_bound(tones.begin(), tones.end(), click);
        const auto white = std::upper_bound(whites.begin(), whites.end(), click);
        std::printf("  Play (%s): first tone %s, first white picture %s\n", name.c_str(),
                    tone == tones.end() ? "none" : (std::to_string(int(std::lround(*tone - click))) + " ms").c_str(),
                    white == whites.end() ? "none"
                                          : (std::to_string(int(std::lround(*white - click))) + " ms").c_str());
    }
    // Sound heard after each Pause click.
    for (double click : pauses) {
        double lastLoud = -1;
        for (size_t i = 0; i < samples.size(); ++i)
            if (times[i] > click && times[i] < click + 1000 && std::abs(int(samples[i])) > std::max(peak / 5, 300))
                lastLoud = times[i] - click;
        if (lastLoud < 0)
            std::printf("  Pause at %7.0f ms: no sound after it\n", click - t0);
        else
            std::printf("  Pause at %7.0f ms: sound until %.0f ms after it\n", click - t0, lastLoud);
    }

    // Clicks: bursts above a fifth of the tones' peak in the silence, from
    // 20 ms after a tone's end to 20 ms before the next tone.
    ASSERT_GT(peak, 0) << "no tone recorded";
    int bursts = 0;
    for (const SoundRun& r : LoudRuns(samples, times, peak / 5)) {
        if (r.start < phases.front().start)
            continue;
        bool inTone = false;
        for (const SoundRun& t : toneRuns)
            inTone = inTone || (r.end >= t.start - 20 && r.start <= t.end + 20);
        if (inTone)
            continue;
        ++bursts;
        const Phase* p = PhaseAt(phases, r.start);
        std::printf("  click at %7.0f ms (%s): %.1f ms long, %d%% of the tones' peak\n", r.start - t0,
                    p ? p->name.c_str() : "", r.end - r.start + 0.125, r.peak * 100 / peak);
    }
    if (bursts == 0)
        std::printf("  no click\n");
    EXPECT_EQ(bursts, 0);
    const auto reads = sampler.Reads();
    std::printf("  sampler: %zu reads, longest gap %.1f ms; %zu tones recorded, peak %d\n", reads.first,
                reads.second, tones.size(), peak);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, ToneCardByHand,
    ::testing::Values(ToneCard{"MjpegG711_176Byte", REC_VIDEO_MJPEG, REC_AUDIO_G711, RECORDING_FORMAT_TOVRA,
                               DB_LAYOUT_NUMBERED},
                      ToneCard{"H264G726_300Byte", REC_VIDEO_H264, REC_AUDIO_G726, RECORDING_FORMAT_MIREX,
                               DB_LAYOUT_SQLT3},
                      ToneCard{"H264G711_176Byte", REC_VIDEO_H264, REC_AUDIO_G711, RECORDING_FORMAT_TOVRA,
                               DB_LAYOUT_NUMBERED},
                      ToneCard{"MjpegG726_300Byte", REC_VIDEO_MJPEG, REC_AUDIO_G726, RECORDING_FORMAT_MIREX,
                               DB_LAYOUT_SQLT3}),
    [](const ::testing::TestParamInfo<ToneCard>& info) { return std::string(info.param.name); });

#else

TEST_F(SoundPictureByHand, NeedsXcb) {
    NeedPulse();
}

#endif
