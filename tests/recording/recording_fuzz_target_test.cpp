// The recording fuzz target as a plain test, on recordings with a run of
// junk at the index spot: a time search from the spot looks back only as far
// as the frames run without a long gap, and the target's checks hold there.
#include <gtest/gtest.h>

#include "support/RecordingBuilder.h"

#include "fuzz/recording_fuzz.cpp"

namespace {

using namespace testsupport;

struct JunkCase {
    const char* name;
    uint8_t run;     // the script's run byte: 0x60 + length index, +8 for random bytes
    int wantFrame;   // the frame whose time is searched for
};

class RecordingFuzzTarget : public ::testing::TestWithParam<std::tuple<int, JunkCase>> {};

// Eight seconds at two key pictures a second; the spot at the sixth second's
// first frame, the run of junk inserted there.
TEST_P(RecordingFuzzTarget, TimeSearchFromASpotBehindJunk) {
    const int format = std::get<0>(GetParam());
    const JunkCase& c = std::get<1>(GetParam());
    ClipSpec clip;
    clip.start = LocalTime(2024, 3, 5, 10, 0, 0);
    clip.seconds = 8;
    clip.fps = 2;
    clip.keyInterval = 1;
    const std::vector<RecFrame> frames = MakeClip(clip);
    const std::vector<uint8_t> file = BuildRecording(format, frames);
    const int64_t spot = FrameOffsets(format, frames)[10];
    ASSERT_LT(spot, 1 << 16);

    std::vector<uint8_t> input(8, 0);
    input[2] = 1;  // the frame's own second
    input[3] = uint8_t(c.wantFrame);
    input[5] = uint8_t(spot >> 8);
    input[6] = uint8_t(spot);
    input[7] = c.run;
    input.insert(input.end(), file.begin(), file.end());
    EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

const JunkCase kCases[] = {
    {"ZerosOf9MBSearchBefore", 0x67, 2},   // the spot's search stops at the run
    {"ZerosOf9MBSearchAfter", 0x67, 12},
    {"RandomOf3MBSearchBefore", 0x6E, 2},
    {"ZerosOf2MBSearchBefore", 0x65, 2},   // about a piece: either reach is right
    {"ZerosOf1MBSearchBefore", 0x63, 2},   // read through: both land alike
    {"RandomOf300KBSearchBefore", 0x6A, 4},
};

INSTANTIATE_TEST_SUITE_P(Runs, RecordingFuzzTarget,
                         ::testing::Combine(::testing::Values(RECORDING_FORMAT_TOVRA, RECORDING_FORMAT_MIREX),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == RECORDING_FORMAT_TOVRA ? "Tovra" : "Mirex") +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
