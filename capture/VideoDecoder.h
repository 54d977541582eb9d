#pragma once

#include <QtGlobal>

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Reads the frames of a video file (or a single picture) with FFmpeg's own
// libraries. A film stored as 8-bit grey comes out as it is stored, one
// channel, in the decoder's own buffer; any other comes out in blue, green,
// red, converted exactly as OpenCV's FFmpeg reader converts it (the same
// scaler, flags and sizes, and turned by the film's display matrix), so its
// pixels are those the program has always measured. A colour frame with no
// colour in it (a JPEG of a grey picture: its chroma neutral throughout)
// comes out as its grey plane, one channel, where the scaler is found to
// turn such a frame into exactly that grey in blue, green and red alike.
// Decoding and conversion are two steps: a caller can learn that a file
// plays without converting anything, and convert on another thread later.
// Used by one thread at a time.
class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Opens the file's first video stream and its decoder. False, closed,
    // when the file is no video or picture FFmpeg can decode.
    bool open(const std::string &path);
    void close();
    bool isOpen() const { return format != nullptr; }

    // The size of the frames convert() writes; that of the last decoded
    // frame once there is one, else the one the file states.
    cv::Size frameSize() const;
    // The frame rate the file states, as OpenCV's reader reports it: its
    // average rate, else one frame per unit of its time base.
    double rate() const { return statedRate; }
    // The number of frames the file's header claims; 0 when it claims none
    // (a single picture, most streams).
    qint64 framesInHeader() const { return headerFrames; }

    // Decodes the next frame. False at the end of the file, or where what
    // follows cannot be decoded (a file cut short).
    bool decode();
    // Puts the last decoded frame into `frame`. A frame stored as 8-bit grey,
    // or one without colour as above, comes without a copy: `frame` becomes
    // a CV_8UC1 matrix that shares the decoder's buffer (of its grey plane)
    // and keeps it (out of the decoder's reach) for as long as any copy of
    // the matrix lives, on any thread. Any other frame is converted to
    // CV_8UC3 blue, green, red, written in place into a matrix that already
    // has this size and type (a view made by an earlier call included) and
    // into a new buffer otherwise; its rows may be padded, as the scaler
    // writes whole blocks of pixels and needs room beyond the last one.
    // False when nothing is decoded or the conversion fails.
    bool convert(cv::Mat &frame);
    // True when convert() last handed out the decoder's own buffer.
    bool lendsBuffers() const { return lent; }
    // Back to before the first frame, by opening the file again. False,
    // closed, when it no longer opens.
    bool rewind();

private:
    int firstVideoStream() const;
    bool openDecoder();
    void readRotation();
    bool prepareScaler();
    bool readChromaLayout();
    bool chromaIsNeutral();
    bool scalerKeepsGrey();
    bool keepsGrey();

    std::string filePath;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *decoded = nullptr;  // the last decoded frame; owned by the decoder's buffer pool
    AVPacket *packet = nullptr;
    SwsContext *scaler = nullptr;
    int stream = -1;
    bool draining = false;       // the file is read to its end; the decoder gives out what it holds
    bool haveFrame = false;      // `decoded` holds a frame
    bool lent = false;           // convert() last shared the decoder's buffer
    int rotation = 0;            // 0, 90, 180 or 270 degrees clockwise, from the display matrix
    double statedRate = 0;
    qint64 headerFrames = 0;
    cv::Mat unturned;            // a frame before it is turned; used only for turned films
    // The scaler's work: the coded size it converts at, and what is known of
    // the kind of frame it last converted (pixel format, coded and frame
    // size, strides): whether it has chroma planes of its own, the part of
    // them the scaler reads, and whether the scaler turns neutral grey into
    // the same grey in blue, green and red (tried once a frame without
    // colour comes).
    enum class GreyTrial { Untried, Keeps, Changes };
    cv::Size scaled;
    std::array<int, 8> frameKind{};
    bool hasChroma = false;
    cv::Size chroma;
    GreyTrial greyTrial = GreyTrial::Untried;
    std::vector<uint8_t> neutralRow; // a row of neutral chroma to compare with
};
