// One hour of G.711 mu-law (in the cameras' 160-byte packets, and in 64 KiB
// packets where libavcodec's per-packet cost no longer counts) and of G.726
// at 32 kbit/s, and ten minutes of each other G.726 rate, decoded by our
// decoders and by libavcodec's, packet by packet on the same bytes; then the
// renderer's CPU time per second of playback with SDL's dummy driver beside
// SDL's own queued playback of the same sound. Every ratio is the
// reference's time over ours: above 1 means we are faster.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/AudioDecoder.h"
#include "media/AudioRenderer.h"
#include "platform/DirectSound.h"
#include "support/TestData.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// An hour of packets cut from the fixture, repeated.
std::vector<uint8_t> HourOf(const std::string& file, size_t bytesPerSecond) {
    const std::vector<uint8_t> src = testsupport::ReadFileBytes(testsupport::DataDir() + "/" + file);
    if (src.empty()) {
        std::fprintf(stderr, "missing fixture %s\n", file.c_str());
        std::exit(1);
    }
    std::vector<uint8_t> out(bytesPerSecond * 3600);
    for (size_t i = 0; i < out.size(); ++i) out[i] = src[i % src.size()];
    return out;
}

double Ours(CAudioDecoder& d, const std::vector<uint8_t>& data, size_t packet, int mode, uint64_t* sum) {
    std::vector<uint8_t> out(packet * kAudioOutBytesPerInByte);
    const auto t0 = Clock::now();
    for (size_t off = 0; off + packet <= data.size(); off += packet) {
        int len = 0;
        d.SetMode(mode);
        d.Decode(data.data() + off, static_cast<int>(packet), out.data(), &len);
        *sum += out[0] + out[static_cast<size_t>(len) - 1];
    }
    return Seconds(t0, Clock::now());
}

double Reference(AVCodecID id, int bits, const std::vector<uint8_t>& data, size_t packet, uint64_t* sum) {
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->bits_per_coded_sample = bits;
    if (avcodec_open2(ctx, codec, nullptr) < 0) std::exit(1);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> padded(packet + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const auto t0 = Clock::now();
    for (size_t off = 0; off + packet <= data.size(); off += packet) {
        std::memcpy(padded.data(), data.data() + off, packet);
        pkt->data = padded.data();
        pkt->size = static_cast<int>(packet);
        avcodec_send_packet(ctx, pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            *sum += frame->data[0][0];
            av_frame_unref(frame);
        }
    }
    const double s = Seconds(t0, Clock::now());
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return s;
}

void Compare(const char* name, double ours, double ref) {
    std::printf("%-30s ours %7.3f s   libavcodec %7.3f s   ratio %.2f\n", name, ours, ref, ref / ours);
}

// Best of five rounds of each, ours and the reference alternating so that a
// busy machine slows both alike.
template <typename A, typename B>
void Race(const char* name, A&& ours, B&& ref) {
    double best = 1e9, bestRef = 1e9;
    for (int r = 0; r < 5; ++r) {
        best = std::min(best, ours());
        bestRef = std::min(bestRef, ref());
    }
    Compare(name, best, bestRef);
}

}  // namespace

int main() {
    std::printf("ratio = reference time / our time (above 1: we are faster)\n");
    uint64_t sum = 0;
    {
        const std::vector<uint8_t> g711 = HourOf("audio_8k.ulaw", 8000);
        CG711IPcamDecoder d;
        for (size_t packet : {size_t{160}, size_t{65536}}) {
            const std::string name = "G.711 mu-law, 1 h, " + std::string(packet == 160 ? "160 B" : "64 KiB");
            Race(
                name.c_str(), [&] { return Ours(d, g711, packet, 1, &sum); },
                [&] { return Reference(AV_CODEC_ID_PCM_MULAW, 8, g711, packet, &sum); });
        }
    }
    // G.726 at every rate, 100 ms packets of whole code groups: 32 kbit/s
    // (the cameras' rate) for an hour, the others for ten minutes.
    const struct { const char* file; int mode; int bits; size_t packet; size_t seconds; const char* name; } rates[] = {
        {"audio_8k_g726_32k.g726", 16, 4, 400, 3600, "G.726 32 kbit/s, 1 h, 400 B"},
        {"audio_8k_g726_16k.g726", 2, 2, 200, 600, "G.726 16 kbit/s, 10 min"},
        {"audio_8k_g726_24k.g726", 3, 3, 300, 600, "G.726 24 kbit/s, 10 min"},
        {"audio_8k_g726_40k.g726", 5, 5, 500, 600, "G.726 40 kbit/s, 10 min"},
    };
    for (const auto& rate : rates) {
        std::vector<uint8_t> data = HourOf(rate.file, rate.packet * 10);
        data.resize(rate.packet * 10 * rate.seconds);
        Race(
            rate.name,
            [&] {
                CG726Decoder d;
                d.Init();
                return Ours(d, data, rate.packet, rate.mode, &sum);
            },
            [&] { return Reference(AV_CODEC_ID_ADPCM_G726, rate.bits, data, rate.packet, &sum); });
    }

    // Renderer: 5 s of 8 kHz sound through the feed thread and SDL's dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::vector<uint8_t> pcm = testsupport::ReadFileBytes(testsupport::DataDir() + "/audio_8k.s16");
    const int seconds = 5;
    double ours = 0, ref = 0;
    {
        CDSAudioRenderer r(nullptr);
        if (r.Init() != MEDIA_OK || !r.Open(1, 8000, 16)) {
            std::fprintf(stderr, "no audio output\n");
            return 1;
        }
        r.SetVolume(50);
        const double c0 = CpuSeconds();
        for (int s = 0; s < seconds * 10; ++s) {
            r.Write(pcm.data() + (s % 20) * 1600, 1600);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ours = (CpuSeconds() - c0) / seconds;
        r.Release();
    }
    {
        SDL_InitSubSystem(SDL_INIT_AUDIO);
        SDL_AudioSpec want{}, have{};
        want.freq = 8000;
        want.format = AUDIO_S16LSB;
        want.channels = 1;
        want.samples = 256;
        SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        SDL_PauseAudioDevice(dev, 0);
        const double c0 = CpuSeconds();
        for (int s = 0; s < seconds * 10; ++s) {
            SDL_QueueAudio(dev, pcm.data() + (s % 20) * 1600, 1600);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ref = (CpuSeconds() - c0) / seconds;
        SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::printf("%-30s ours %7.3f ms  SDL queue  %7.3f ms   ratio %.2f  (CPU per second of playback)\n",
                "Renderer, dummy driver", ours * 1000, ref * 1000, ref / ours);
    std::printf("(checksum %llu)\n", static_cast<unsigned long long>(sum));
    return 0;
}
