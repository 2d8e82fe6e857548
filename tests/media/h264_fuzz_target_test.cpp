// The H.264 fuzz target as a plain test: its set-up keeps the noise filter's
// parallel loop on the calling thread, and its seed streams run through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "platform/ParallelFor.h"
#include "support/TestData.h"

// Declared weak so that a target without a set-up still builds and fails here.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***);

#include "fuzz/h264_fuzz.cpp"

namespace {

TEST(H264FuzzTarget, SetUpLeavesOneThreadForTheParallelLoop) {
    ASSERT_NE(&LLVMFuzzerInitialize, nullptr) << "the target has no set-up";
    ASSERT_EQ(LLVMFuzzerInitialize(nullptr, nullptr), 0);
    // Asked from another thread too: the cap holds wherever the decoder runs.
    for (int run = 0; run < 2; ++run) {
        std::set<std::thread::id> ids;
        std::mutex m;
        auto loop = [&] {
            lumivo::ParallelFor(0, 256, true, [&](int) {
                std::lock_guard<std::mutex> lock(m);
                ids.insert(std::this_thread::get_id());
            });
        };
        std::thread::id caller;
        if (run == 0) {
            caller = std::this_thread::get_id();
            loop();
        } else {
            std::thread t([&] {
                caller = std::this_thread::get_id();
                loop();
            });
            t.join();
        }
        EXPECT_EQ(ids, std::set<std::thread::id>{caller});
    }
    lumivo::SetParallelWorkers(0);
}

TEST(H264FuzzTarget, SeedStreamsRunThroughEveryDecoderSetting) {
    const std::filesystem::path seeds =
        std::filesystem::path(testsupport::DataDir()).parent_path().parent_path() / "fuzz/seeds/h264_fuzz";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::vector<uint8_t> input = testsupport::ReadFileBytes(entry.path().string());
        ASSERT_GE(input.size(), 2u);
        // The control byte picks format, decoder, noise level, deinterlacing
        // and records of whole access units or of single NAL units.
        for (int control : {0x00, 0x05, 0x1E, 0x3F, 0x40, 0x45, 0x7F}) {
            input[0] = uint8_t(control);
            EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
        }
        ++files;
    }
    EXPECT_GE(files, 3);
}

}  // namespace
