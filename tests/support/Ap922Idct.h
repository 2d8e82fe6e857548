#pragma once
// libavcodec's idct_algo value (14 in avcodec.h) that selects its AP-922
// integer inverse DCT, the transform the Penta library computes.
namespace testsupport {
constexpr int kAp922IdctAlgo = 14;
}
