// Motion-JPEG frames to BGRA: CMjpegDecoder beside a plain libjpeg-turbo
// decode (one decompress object kept, B, G, R, A output) of the same frames.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "media/MjpegDecoder.h"
#include "bench/BenchUtil.h"
#include "support/TestData.h"

// Times Motion-JPEG decoding to BGRA two ways over the same frames: CMjpegDecoder, and
// libjpeg-turbo with one decompress object reused for every frame. The size comes from the first
// frame's header, and both output buffers are sized from it. Each side runs once untimed before
// BestMs, and the times printed are per frame.
int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "mjpeg_352x240.mjpeg";
    const auto frames = testsupport::SplitJpegFrames(testsupport::ReadFileBytes(testsupport::DataDir() + "/" + name));
    if (frames.empty()) {
        std::fprintf(stderr, "no frames in %s\n", name.c_str());
        return 1;
    }
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, frames[0].data(), frames[0].size());
    jpeg_read_header(&cinfo, TRUE);
    const int w = int(cinfo.image_width), h = int(cinfo.image_height);
    // Abort leaves the object ready for the next header without decompressing this frame.
    jpeg_abort_decompress(&cinfo);

    std::vector<BYTE> out(size_t(w) * h * 4), ref(size_t(w) * h * 4);
    CMjpegDecoder decoder;
    decoder.Init(w, h, PIXFMT_BGRA);
    auto runOurs = [&] {
        for (const auto& f : frames) {
            int len = 0;
            decoder.Decode(f.data(), int(f.size()), w, h, 1, 0, out.data(), &len, out.size());
        }
    };
    auto runRef = [&] {
        for (const auto& f : frames) {
            jpeg_mem_src(&cinfo, f.data(), f.size());
            jpeg_read_header(&cinfo, TRUE);
            // Set after each jpeg_read_header, which resets the output color space to its default.
            cinfo.out_color_space = JCS_EXT_BGRA;
            jpeg_start_decompress(&cinfo);
            while (cinfo.output_scanline < cinfo.output_height) {
                // Each row goes to its own offset in ref, output_scanline times w times 4 bytes
                // in.
                JSAMPROW row = ref.data() + size_t(cinfo.output_scanline) * w * 4;
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
            jpeg_finish_decompress(&cinfo);
        }
    };
    runOurs();
    runRef();
    double oursMs, refMs;
    bench::BestMs(runOurs, runRef, 15, 20, &oursMs, &refMs);
    oursMs /= double(frames.size());
    refMs /= double(frames.size());
    jpeg_destroy_decompress(&cinfo);
    std::printf("Motion-JPEG %dx%d to BGRA, per frame: ours %.3f ms, libjpeg-turbo %.3f ms, ratio %.2fx "
                "(reference time / ours)\n",
                w, h, oursMs, refMs, refMs / oursMs);
    return 0;
}
