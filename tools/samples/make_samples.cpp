// Writes the two demo card folders under samples/ from real encoded streams
// (made by tools/make-samples.sh): one card of each database layout, one
// of each recording header layout, recordings over two days with events
// of several kinds, video with sound.
//   make_samples STREAMS_DIR OUT_DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/CardFolder.h"
#include "recording/RecordingFormat.h"
#include "recording/SQLiteManager.h"
#include "support/CardBuilder.h"
#include "support/RecordingBuilder.h"
#include "support/TestData.h"

using namespace testsupport;

namespace {

using Payloads = std::vector<std::vector<uint8_t>>;

// One recording of a card: number names rec/<number>.dat and is reused as the file and database
// index, start and seconds set the frame times, and event goes onto the recording's stretch row.
struct Recording {
    int number;
    LocalSeconds start;
    int seconds;
    DbValue event;
};

// Everything WriteCard needs for one card: the database layout and recording format, the codecs
// and picture geometry, the stream pieces to cycle through, and the recordings in the order they
// are written.
struct CardSpec {
    std::string name;
    int layout;
    int format;
    int videoCodec;
    int audioCodec;
    int width, height, fps, keyInterval;
    int audioBlocksPerSecond;  // 800-byte blocks
    // Split frames or access units; Frames takes them in turn and wraps back to the first after
    // the last.
    Payloads video;
    Payloads sound;
    std::vector<Recording> recordings;
};

// Video frames of each second, each followed by the sound blocks due by then.
std::vector<RecFrame> Frames(const CardSpec& c, const Recording& r, size_t* videoAt, size_t* soundAt) {
    // Frames of one second share that second's time stamp; audio frames are interleaved right
    // after the video frame that makes them due.
    std::vector<RecFrame> out;
    for (int sec = 0; sec < r.seconds; ++sec) {
        // Counts the sound blocks already placed in this second; it is reset each second so every
        // second gets exactly audioBlocksPerSecond blocks.
        int soundDone = 0;
        for (int i = 0; i < c.fps; ++i) {
            RecFrame f;
            f.time = r.start + sec;
            f.codec = c.videoCodec;
            f.width = c.width;
            f.height = c.height;
            f.frameCount = c.fps;
            f.keyFrameInterval = c.keyInterval;
            // Each recording starts on a key frame of the stream.
            f.key = c.keyInterval <= 1 || *videoAt % size_t(c.keyInterval) == 0;
            // The payload index wraps: with 3 payloads, frame index 4 takes payload 1. main
            // refuses empty streams, so the modulo never divides by zero.
            f.payload = c.video[*videoAt % c.video.size()];
            ++*videoAt;
            out.push_back(std::move(f));
            // Sound due after frame i of the second, rounded down. Card two, with 5 blocks at 10
            // fps: due runs 0,1,1,2,2,3,3,4,4,5, so one block follows each of frames 1, 3, 5, 7
            // and 9. Card one, with 10 blocks at 5 fps, gets two blocks after each frame.
            const int due = c.audioBlocksPerSecond * (i + 1) / c.fps;
            for (; soundDone < due; ++soundDone) {
                RecFrame a;
                a.audio = true;
                a.time = r.start + sec;
                a.codec = c.audioCodec;
                a.width = c.width;
                a.height = c.height;
                a.frameCount = c.fps;
                // The sound counter is shared across recordings too, so each recording continues
                // the sound stream where the previous one stopped.
                a.payload = c.sound[*soundAt % c.sound.size()];
                ++*soundAt;
                out.push_back(std::move(a));
            }
        }
    }
    return out;
}

void WriteCard(const CardSpec& c, const std::string& outDir) {
    const std::string folder = outDir + "/" + c.name;
    // Clears the previous output so no file from an earlier run stays in the card.
    std::filesystem::remove_all(folder);
    CardBuilder b(folder, c.layout);
    const bool sqlt = c.layout == DB_LAYOUT_SQLT3;
    // Both counters carry over between recordings, so later recordings take further pieces of the
    // streams instead of repeating the start.
    size_t videoAt = 0, soundAt = 0;
    for (const Recording& r : c.recordings) {
        // Start every recording on a key frame.
        if (c.keyInterval > 1 && videoAt % size_t(c.keyInterval) != 0)
            videoAt += size_t(c.keyInterval) - videoAt % size_t(c.keyInterval);
        // videoAt was rounded up to the next multiple of the key interval, e.g. interval 10 turns
        // 153 into 160, so the key test in Frames marks this recording's first frame as a key
        // frame.
        const std::vector<RecFrame> frames = Frames(c, r, &videoAt, &soundAt);
        b.AddRecordingFile("rec/" + std::to_string(r.number) + ".dat", BuildRecording(c.format, frames));
        PdbRow stretch;
        stretch.fileNumber = r.number;
        stretch.dbIndex = r.number;
        stretch.startTime = DbTime(frames.front().time);
        // The end time is exclusive: a 15-second recording starting on a whole second has its last
        // frames stamped start+14 and ends at start+15.
        stretch.endTime = DbTime(frames.back().time + 1);
        stretch.event = r.event;
        b.AddStretch(stretch);
        // Byte offsets of each frame within the built recording, index for index with frames.
        const std::vector<int64_t> offsets = FrameOffsets(c.format, frames);
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].audio || !frames[i].key)
                continue;
            // Only a key frame that opens its second gets a spot, because the entry before it,
            // video or sound, must carry an earlier time. Both sample cards open every second on a
            // key frame, so each recording gets one spot per second, 15 in all.
            if (i > 0 && frames[i].time == frames[i - 1].time)
                continue;
            SdbRow spot;
            spot.fileNumber = r.number;
            spot.fileOffset = offsets[i];
            spot.dbIndex = r.number;
            spot.spotTime = DbTime(frames[i].time);
            // The spot's event is an integer in the SQLT_3 layout and a text code in the other
            // layout.
            spot.event = sqlt ? DbValue(static_cast<int>(EVENT_CR)) : DbValue("NORMAL");
            b.AddSpot(spot);
        }
    }
    b.Finish();
    std::printf("%s: %zu recordings\n", folder.c_str(), c.recordings.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s STREAMS_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    // in holds the stream files written beforehand; out receives one folder per card.
    const std::string in = argv[1], out = argv[2];
    const Payloads mjpeg = SplitJpegFrames(ReadFileBytes(in + "/card1.mjpeg"));
    const Payloads h264 = SplitH264AccessUnits(ReadFileBytes(in + "/card2.h264"));
    // Sound is cut into fixed 800-byte blocks, the unit that audioBlocksPerSecond counts.
    const Payloads ulaw = SplitBlocks(ReadFileBytes(in + "/card1.ulaw"), 800);
    const Payloads g726 = SplitBlocks(ReadFileBytes(in + "/card2.g726"), 800);
    // Nothing is written unless all four streams yield at least one piece; this exit code 1
    // differs from the usage error's 2.
    if (mjpeg.empty() || h264.empty() || ulaw.empty() || g726.empty()) {
        std::fprintf(stderr, "missing streams in %s\n", in.c_str());
        return 1;
    }

    // Numbered layout, 176-byte headers: Motion-JPEG with mu-law sound.
    CardSpec one{"card-numbered", DB_LAYOUT_NUMBERED, RECORDING_FORMAT_TOVRA, REC_VIDEO_MJPEG, REC_AUDIO_G711,
                 352, 240, 5, 1, 10, mjpeg, ulaw,
                 {{1, LocalTime(2024, 5, 16, 9, 12, 0), 15, DbValue("TS")},
                  {2, LocalTime(2024, 5, 16, 14, 40, 30), 15, DbValue("MD")},
                  {3, LocalTime(2024, 5, 17, 7, 5, 10), 15, DbValue("AD")},
                  {4, LocalTime(2024, 5, 17, 22, 58, 0), 15, DbValue("TS")}}};
    // SQLT_3 layout, 300-byte headers: H.264 with G.726 sound.
    CardSpec two{"card-sqlt3", DB_LAYOUT_SQLT3, RECORDING_FORMAT_MIREX, REC_VIDEO_H264, REC_AUDIO_G726,
                 352, 240, 10, 10, 5, h264, g726,
                 {{1, LocalTime(2024, 6, 2, 11, 0, 0), 15, DbValue(0)},
                  {2, LocalTime(2024, 6, 2, 18, 20, 0), 15, DbValue(static_cast<int>(EVENT_MD))},
                  {3, LocalTime(2024, 6, 3, 6, 45, 0), 15, DbValue(static_cast<int>(EVENT_TR))},
                  {4, LocalTime(2024, 6, 3, 21, 10, 0), 15, DbValue(static_cast<int>(EVENT_CR))}}};
    // Each call replaces only its own card folder under out.
    WriteCard(one, out);
    WriteCard(two, out);
    return 0;
}
