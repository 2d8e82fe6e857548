#pragma once
// The media library's handle interface: one media object per video window,
// fed with compressed video and audio frames, drawing pictures and on-screen
// text into its window. Every operation that records a status stores it in one
// process-wide last-error value (MediaGetLastError); no operation throws.
#include <cstdint>
#include <mutex>

#include "media/MediaTypes.h"
#include "platform/WinTypes.h"

// Handle of one media object: an index into the library's object table, never
// an address. 0 means none; a destroyed or unknown handle is refused like 0.
using HMEDIA = uint32_t;

// Id of one on-screen text item; 0 means none or failure. Ids are unique for
// the life of the process.
using OsdId = uint32_t;

// Video frame types of MediaDecodeVideo.
enum : int {
    MEDIA_FRAME_KEY = 1,
    MEDIA_FRAME_INTER = 2,
};

// Counted. The library's lock exists from program start; the last matching
// MediaUninitialize destroys every media object still alive.
void MediaInitialize();
void MediaUninitialize();

// hVideoWnd: the window pictures are drawn into; hMainWnd: the window whose
// video renderer is shared (the player passes the video window twice).
HMEDIA MediaCreate(HWND hVideoWnd, HWND hMainWnd);
void MediaDestroy(HMEDIA hMedia);

// Decodes one compressed frame. frameType 1 = key frame, 2 = any other;
// frameIndex counts frames since the last key frame (0 for the key frame).
// Returns 0 when the call itself refuses the frame (no handle, out of
// sequence), 1 when a decode was attempted: its outcome is the last error.
// On MEDIA_OK *ppPicture receives a new block of width x height x 4 bytes (free
// it with MediaFreeBuffer or delete[]) and *pnPictureSize the valid byte count
// in the display's pixel format; on any error both are left as they were.
int MediaDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                     int codec, int frameIndex, BYTE** ppPicture, int* pnPictureSize);

// As MediaDecodeVideo, but the picture is written straight into the caller's
// block of capacity bytes (width x height x 4 holds a picture of any display
// format), which the caller may use again for later pictures: no block is
// made and nothing is copied. On MEDIA_OK *pnPictureSize receives the valid
// byte count; on any error it is left as it was and the block's contents are
// undefined.
int MediaDecodeVideoInto(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                         int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize);

// As MediaDecodeVideoInto, for decoders that show pictures in another order
// than their frames come (H.264 with B-frames): the caller names each frame
// with a tag, and a frame's picture may be written during a later call, or
// by MediaDrainVideo. On MEDIA_OK *pnPictureTag receives the tag of the frame
// whose picture was written. On MEDIA_ERR_VIDEO_DECODE *pbHeld tells whether
// the decoder took the frame and that is no failure: it holds pictures back
// (a later call or MediaDrainVideo gives them), or the frame holds no picture
// (parameter sets alone). A frame the decoder
// took counts for the sequence of frame indexes, picture or not.
int MediaDecodeVideoTagged(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                           int codec, int frameIndex, uint32_t tag, BYTE* picture, int capacity, int* pnPictureSize,
                           uint32_t* pnPictureTag, BOOL* pbHeld);
// One picture the video decoder holds back, written as MediaDecodeVideoTagged
// writes it, once no frame follows (the end of a recording, or before
// decoding starts again at another key frame): MEDIA_OK, or
// MEDIA_ERR_VIDEO_DECODE when none is left. Decoding then goes on only from
// a key frame. picture nullptr: every picture held is dropped.
int MediaDrainVideo(HMEDIA hMedia, BYTE* picture, int capacity, int* pnPictureSize, uint32_t* pnPictureTag);

// What a compressed video frame (a record) holds, for playing records in
// order: flags of the MEDIA_UNIT_* kinds. Every codec but H.264 gives a whole
// picture a record; H.264 records as recorders cut them may hold a part of
// an access unit (parameter sets, an SEI, one slice of several). Records no
// NAL unit at all, a damaged one, give 0.
enum : int {
    MEDIA_UNIT_NAL = 0x1,            // something a decoder takes (for H.264: a NAL unit)
    MEDIA_UNIT_PICTURE = 0x2,        // slices of a picture
    MEDIA_UNIT_PICTURE_START = 0x4,  // among them a picture's first slice (of a frame's two fields, the first's)
    MEDIA_UNIT_IDR = 0x8,            // a key picture that needs nothing before it
    MEDIA_UNIT_B = 0x10,             // a picture of B slices only (may be shown before a key picture it follows)
    // Slices of a frame's first field: its second field's slices follow,
    // whatever records the units ahead of them come in, and are the same picture.
    MEDIA_UNIT_FIRST_FIELD = 0x20,
    MEDIA_UNIT_SECOND_FIELD = 0x40,  // slices of a frame's second field
    MEDIA_UNIT_PARAMETER_SETS = 0x80,  // a sequence or picture parameter set
    MEDIA_UNIT_DELIMITER = 0x100,      // an access unit delimiter
};
constexpr int kMediaWholePicture = MEDIA_UNIT_NAL | MEDIA_UNIT_PICTURE | MEDIA_UNIT_PICTURE_START | MEDIA_UNIT_IDR;
int MediaVideoFrameUnit(int codec, const BYTE* data, int len);

// Presents a picture already decoded by MediaDecodeVideo (len bytes, in the
// display's pixel format); returns and records the status.
int MediaDrawDecodedVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec);

// Pictures kept for a while (reverse play holds a group's pictures to draw
// them newest first) are kept in the form their decoder gives: H.264 in its
// 4:2:0 planes (Y, then V, then U of (width + 1) / 2 x (height + 1) / 2, as
// YV12), every other codec in the display's pixel format. The bytes such a
// picture takes at most; 0 for a size the library refuses.
int MediaKeptPictureBytes(int codec, int width, int height);

// A run: the frames of one group fed in file order from its key frame (the
// frame index counts from it as for MediaDecodeVideo), each kept picture
// written into the caller's block of capacity bytes (MediaKeptPictureBytes)
// and its byte count into *pnPictureSize. H.264 runs are decoded on a
// thread of their own, several frames at once on as many threads as there
// are cores: a picture is written after the call returns, at the latest by
// MediaRunFinish, so the block and the count must stay valid until then (or
// until MediaRunCancel). picture nullptr: the frame is
// decoded only as the reference of later ones. A frame that gives no picture
// (parameter sets alone, damage) is no loss to the others: every picture is
// written into its own frame's block. A frame the call refuses (no data, a
// size no decoder takes) leaves the later frames of its run without their
// reference: none of their pictures is written. Returns 0 when the call
// refuses the frame (no handle, out of sequence), 1 when it was taken; the
// last error tells what became of it as far as is known yet.
int MediaRunDecodeVideo(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType, int codec,
                        int frameIndex, BYTE* picture, int capacity, int* pnPictureSize);
// As MediaRunDecodeVideo; when the picture is written, *pnShown receives its
// place among the pictures of the run in the order they are shown (0 for the
// first), which for H.264 with B-frames is not the order of the frames. Left
// as it was for a picture that is not written; the other codecs show their
// pictures in the order of their frames.
int MediaRunDecodeVideoShown(HMEDIA hMedia, const BYTE* data, int len, int width, int height, int frameType,
                             int codec, int frameIndex, BYTE* picture, int capacity, int* pnPictureSize, int* pnShown);
// H.264 runs are decoded on a thread of their own, so a call of the run
// returns before its frame is decoded. The frames of the run fed and not yet
// decoded, after waiting up to waitMs for none to be left; with none left,
// MediaRunFinish only writes the pictures held back.
int MediaRunFramesLeft(HMEDIA hMedia, int waitMs);
// Writes every picture of the run still to come; after it nothing more of the
// run is written. The next run starts at a key frame.
void MediaRunFinish(HMEDIA hMedia);
// Forgets the run: no block it named is written any more.
void MediaRunCancel(HMEDIA hMedia);
// Presents a kept picture (len bytes in the form MediaKeptPictureBytes
// describes): as MediaDrawDecodedVideo, the planes converted into the
// display's pixel format as they are drawn.
int MediaDrawKeptVideo(HMEDIA hMedia, const BYTE* pixels, int len, int width, int height, int codec);

// Redraws the last drawn picture with the current on-screen text (dark grey
// before any picture).
void MediaShowLastVideo(HMEDIA hMedia);

// Paints the video area in one colour, 0x00RRGGBB; the picture is forgotten.
void MediaFillVideo(HMEDIA hMedia, COLORREF colour);

// Client rectangle of the video window that pictures are scaled to.
void MediaSetDisplayRect(HMEDIA hMedia, RECT rect);

void MediaSetDrawFromMemory(HMEDIA hMedia, BOOL on);
void MediaSetDeinterlace(HMEDIA hMedia, BOOL on);

// Volume 0 to 100. MediaSetVolume records nothing for an unknown handle.
void MediaSetVolume(HMEDIA hMedia, int volume);
int MediaGetVolume(HMEDIA hMedia);

// Adds a white text line at (7, y), 500 x 20.
OsdId MediaAddOsdText(HMEDIA hMedia, const char* text, int y, BOOL visible);
// Updates a text item; returns id, or 0 when the object has no such item.
OsdId MediaSetOsdText(HMEDIA hMedia, OsdId id, const char* text, BOOL visible, int x, int y, int width,
                      int height, COLORREF colour);
void MediaRemoveOsd(HMEDIA hMedia, OsdId id);

// Opens the sound output and decoder for codec ahead of its first packet:
// an output that is already running when sound comes plays it at once,
// where a device just opened may take a while to start.
int MediaOpenAudio(HMEDIA hMedia, int codec);
// Decodes one audio packet and queues its samples; returns and records the status.
int MediaDecodeAudio(HMEDIA hMedia, const BYTE* data, int len, int codec);
// The next audio packet does not follow the last one (a pause, another
// speed, another place or recording): the decoder starts as one opened
// afresh; with silence, the sound queued and written ahead is dropped too,
// so the output goes quiet within a block.
int MediaResetAudio(HMEDIA hMedia, BOOL silence);

// A 24-bit bottom-up BMP file image of the last picture in one block (free it
// with MediaFreeBuffer or delete[]). Returns 1 on success, 0 on any error
// (*ppBmp is then left unchanged).
int MediaGetSnapshot(HMEDIA hMedia, BYTE** ppBmp);

// The status recorded by the last operation that records one.
int MediaGetLastError();

// Releases a block handed out by MediaDecodeVideo or MediaGetSnapshot.
void MediaFreeBuffer(BYTE* block);

// The library's process-wide lock (re-entrant). Held while the last
// MediaUninitialize destroys the remaining objects, and around every call into
// a decoder library that is not safe to enter from two threads at once.
std::recursive_mutex& MediaLibraryLock();
