#include "capture/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Packets in a row that do not decode before the rest of the file is given
// up as damaged.
constexpr int mostFailures = 64;

// The scaler writes whole blocks of pixels; rows padded to this many pixels
// leave room for the last block.
constexpr int rowAlignment = 64;

double ratio(AVRational r)
{
    return r.num == 0 || r.den == 0 ? 0.0 : double(r.num) / double(r.den);
}

// Lets a matrix hold a reference to one of FFmpeg's frame buffers, as
// OpenCV's own allocator holds its memory: when the last copy of the matrix
// goes, on whichever thread, the buffer goes back to the decoder's pool (or
// is freed). It allocates nothing itself.
class FrameBufferAllocator : public cv::MatAllocator
{
public:
    cv::UMatData *allocate(int, const int *, int, void *, size_t *, cv::AccessFlag, cv::UMatUsageFlags) const override
    {
        return nullptr;
    }
    bool allocate(cv::UMatData *, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData *data) const override
    {
        auto *buffer = static_cast<AVBufferRef *>(data->userdata);
        av_buffer_unref(&buffer);
        delete data;
    }
};

// A matrix over the frame's grey plane that shares its buffer; empty where
// the frame's buffer cannot be shared (rows stored bottom up, no reference).
cv::Mat sharedGreyPlane(const AVFrame *frame)
{
    // Never destroyed: a matrix may let go of its buffer at any time.
    static const FrameBufferAllocator *const allocator = new FrameBufferAllocator;
    const AVBufferRef *buffer = frame->buf[0];
    if (!buffer || frame->linesize[0] <= 0 || frame->data[0] < buffer->data
        || frame->data[0] + size_t(frame->linesize[0]) * size_t(frame->height - 1) + size_t(frame->width)
               > buffer->data + buffer->size)
        return cv::Mat(); // the plane is not (wholly) in the first buffer
    AVBufferRef *reference = av_buffer_ref(buffer);
    if (!reference)
        return cv::Mat();
    cv::Mat plane(frame->height, frame->width, CV_8UC1, frame->data[0], size_t(frame->linesize[0]));
    auto *data = new cv::UMatData(allocator);
    data->data = data->origdata = frame->data[0];
    data->size = plane.step[0] * size_t(frame->height);
    data->userdata = reference;
    data->refcount = 1; // the reference `plane` holds
    plane.u = data;
    return plane;
}

// A view of `width` x `height` into a buffer of `codedWidth` (padded) x
// `codedHeight` BGR pixels, the layout the scaler writes; `view` is kept
// when it already is one.
void viewOfBgrBuffer(cv::Mat &view, int width, int height, int codedWidth, int codedHeight)
{
    const cv::Size whole(cv::alignSize(codedWidth, rowAlignment), codedHeight);
    if (!view.empty() && view.type() == CV_8UC3 && view.size() == cv::Size(width, height)) {
        cv::Size size;
        cv::Point offset;
        view.locateROI(size, offset);
        if (size == whole && offset == cv::Point())
            return;
    }
    view = cv::Mat(whole, CV_8UC3)(cv::Rect(0, 0, width, height));
}

} // namespace

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    close();
    sws_freeContext(scaler);
}

bool VideoDecoder::open(const std::string &path)
{
    // FFmpeg's notices about a damaged file would reach the terminal; the
    // program says what matters itself. Errors stay, as OpenCV keeps them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

    close();
    filePath = path;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return false; // FFmpeg has freed the context and cleared `format`
    // FFmpeg learns what a header leaves out by reading ahead and, where it
    // must, decoding. A single picture states no frame size, so that would
    // decode all of it, only for the caller to decode it again: its first
    // frame tells the size instead.
    stream = firstVideoStream();
    if (stream < 0 || format->streams[stream]->codecpar->width > 0) {
        if (avformat_find_stream_info(format, nullptr) < 0) {
            close();
            return false;
        }
        stream = firstVideoStream();
    }
    decoded = av_frame_alloc();
    packet = av_packet_alloc();
    if (stream < 0 || !decoded || !packet || !openDecoder()) {
        close();
        return false;
    }
    const AVStream *video = format->streams[stream];
    statedRate = ratio(video->avg_frame_rate);
    if (statedRate <= 0)
        statedRate = 1.0 / std::max(ratio(video->time_base), 1e-9);
    headerFrames = std::max<qint64>(0, video->nb_frames);
    // Matroska and WebM keep no frame count, but their header keeps the
    // duration, written when the film was finished: the frames it spans.
    if (headerFrames == 0 && statedRate > 0) {
        const double seconds = video->duration > 0 ? double(video->duration) * ratio(video->time_base)
                               : format->duration > 0 ? double(format->duration) / AV_TIME_BASE
                                                      : 0.0;
        if (seconds > 0 && seconds < 1e7)
            headerFrames = qint64(std::llround(seconds * statedRate));
    }
    readRotation();
    return true;
}

// As OpenCV's reader picks it.
int VideoDecoder::firstVideoStream() const
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return int(i);
    }
    return -1;
}

bool VideoDecoder::openDecoder()
{
    const AVCodecParameters *parameters = format->streams[stream]->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return false;
    codec = avcodec_alloc_context3(decoder);
    return codec && avcodec_parameters_to_context(codec, parameters) >= 0
           && avcodec_open2(codec, decoder, nullptr) >= 0;
}

// As OpenCV's reader turns a film whose display matrix says so (a phone
// held upright): by quarter turns only, and clockwise by the matrix's
// angle, which FFmpeg counts anticlockwise; so the frames are turned as
// they have always been measured, even where that is the wrong way.
void VideoDecoder::readRotation()
{
    rotation = 0;
    const uint8_t *matrix = av_stream_get_side_data(format->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return;
    int angle = cvRound(av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix)));
    if (angle < 0)
        angle += 360;
    if (angle == 90 || angle == 180 || angle == 270)
        rotation = angle;
}

void VideoDecoder::close()
{
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    stream = -1;
    draining = false;
    haveFrame = false;
    rotation = 0;
    statedRate = 0;
    headerFrames = 0;
}

cv::Size VideoDecoder::frameSize() const
{
    cv::Size size;
    if (haveFrame)
        size = cv::Size(decoded->width, decoded->height);
    else if (format)
        size = cv::Size(format->streams[stream]->codecpar->width, format->streams[stream]->codecpar->height);
    return rotation == 90 || rotation == 270 ? cv::Size(size.height, size.width) : size;
}

bool VideoDecoder::decode()
{
    haveFrame = false;
    if (!codec)
        return false;
    int failures = 0;
    while (failures < mostFailures) {
        const int received = avcodec_receive_frame(codec, decoded);
        if (received == 0) {
            haveFrame = decoded->width > 0 && decoded->height > 0;
            if (haveFrame)
                return true;
            ++failures;
            continue;
        }
        if (received == AVERROR_EOF || draining)
            return false;
        if (received != AVERROR(EAGAIN)) {
            ++failures; // a damaged frame: on to the next
            continue;
        }
        if (av_read_frame(format, packet) < 0) {
            // The end, or what follows cannot be read: the decoder gives
            // out the frames it still holds.
            draining = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0)
            ++failures;
        av_packet_unref(packet);
    }
    return false;
}

bool VideoDecoder::convert(cv::Mat &frame)
{
    if (!haveFrame)
        return false;
    const int width = decoded->width;
    const int height = decoded->height;
    cv::Mat &target = rotation ? unturned : frame;
    lent = false;
    const bool storedGrey = decoded->format == AV_PIX_FMT_GRAY8;
    if (!storedGrey && !prepareScaler())
        return false;
    if (storedGrey || (chromaIsNeutral() && scalerKeepsGrey())) {
        // Grey as stored, or the one channel a colour frame without colour
        // converts to: its grey plane, which is what blue, green and red
        // would each have been.
        cv::Mat shared = rotation ? cv::Mat() : sharedGreyPlane(decoded);
        if (!shared.empty()) {
            frame = shared;
            lent = true;
            return true;
        }
        target.create(height, width, CV_8UC1);
        av_image_copy_plane(target.data, int(target.step), decoded->data[0], decoded->linesize[0], width, height);
    } else {
        viewOfBgrBuffer(target, width, height, scaled.width, scaled.height);
        uint8_t *planes[4] = {target.data, nullptr, nullptr, nullptr};
        const int steps[4] = {int(target.step), 0, 0, 0};
        sws_scale(scaler, decoded->data, decoded->linesize, 0, height, planes, steps);
    }
    if (rotation)
        cv::rotate(unturned, frame,
                   rotation == 90    ? cv::ROTATE_90_CLOCKWISE
                   : rotation == 180 ? cv::ROTATE_180
                                     : cv::ROTATE_90_COUNTERCLOCKWISE);
    return true;
}

// The scaler for the decoded frame, and what is known of a frame of its
// kind (a film's frames are all of one).
bool VideoDecoder::prepareScaler()
{
    // OpenCV's reader converts at the coded size (whole macroblocks),
    // which can change how the scaler treats the edges; so does this.
    const int width = decoded->width;
    const int height = decoded->height;
    scaled = cv::Size(std::max(codec->coded_width, width), std::max(codec->coded_height, height));
    const std::array<int, 8> kind = {decoded->format,      scaled.width,         scaled.height,
                                     width,                height,               decoded->linesize[0],
                                     decoded->linesize[1], decoded->linesize[2]};
    if (kind != frameKind) {
        // Made here rather than by sws_getCachedContext, which makes a new
        // scaler at every call for a JPEG's pixel formats (the scaler
        // records them under another name), a fifth of a conversion each.
        frameKind = kind;
        sws_freeContext(scaler);
        scaler = sws_getContext(scaled.width, scaled.height, AVPixelFormat(decoded->format), scaled.width,
                                scaled.height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        hasChroma = readChromaLayout();
        greyTrial = GreyTrial::Untried;
    }
    return scaler != nullptr;
}

// Whether the scaler turns a frame of this kind with neutral chroma into its
// grey plane exactly; tried on the first such frame, and only then, as the
// trial costs about two conversions.
bool VideoDecoder::scalerKeepsGrey()
{
    if (greyTrial == GreyTrial::Untried) {
        greyTrial = GreyTrial::Changes;
        try {
            if (keepsGrey())
                greyTrial = GreyTrial::Keeps;
        } catch (...) {
            // No memory for the trial: the frames go the long way.
        }
    }
    return greyTrial == GreyTrial::Keeps;
}

// For a frame of three 8-bit components in planes of their own (a JPEG's
// Y, Cb and Cr), the size of its chroma planes over the coded width and the
// frame's rows, which is what the scaler reads; false for any other layout.
bool VideoDecoder::readChromaLayout()
{
    const AVPixFmtDescriptor *layout = av_pix_fmt_desc_get(AVPixelFormat(decoded->format));
    if (!layout || layout->nb_components != 3 || !(layout->flags & AV_PIX_FMT_FLAG_PLANAR)
        || (layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_FLOAT)))
        return false;
    for (int c = 0; c < 3; ++c) {
        const AVComponentDescriptor &component = layout->comp[c];
        if (component.plane != c || component.depth != 8 || component.step != 1 || component.shift != 0
            || component.offset != 0)
            return false;
    }
    chroma = cv::Size(AV_CEIL_RSHIFT(scaled.width, int(layout->log2_chroma_w)),
                      AV_CEIL_RSHIFT(decoded->height, int(layout->log2_chroma_h)));
    return decoded->linesize[0] >= scaled.width && decoded->linesize[1] >= chroma.width
           && decoded->linesize[2] >= chroma.width;
}

// Tries the scaler on frames laid out as the decoded one, whose chroma is
// neutral (128) and whose grey plane takes every level at every column, in
// a pattern that differs from each neighbour: true when each pixel's blue,
// green and red all equal its grey level. Then a frame whose chroma is
// neutral throughout converts to its grey plane exactly, and a grey picture
// need not go the way of blue, green and red to come out as it was. Where
// the scaler filters or rounds (chroma of half the rows, the limited range
// of most H.264 films) it does not hold, and such frames go the long way.
bool VideoDecoder::keepsGrey()
{
    const int width = decoded->width;
    const int height = decoded->height;
    // Planes with the decoded frame's strides, and the scaler's output laid
    // out as convert() lays it out, so that the scaler picks the same code.
    // Rows for the coded height, in case the scaler reads beyond the rows
    // it is given.
    cv::Mat luma(scaled.height, decoded->linesize[0], CV_8UC1, cv::Scalar(0));
    const cv::Mat blueChroma(scaled.height, decoded->linesize[1], CV_8UC1, cv::Scalar(128));
    const cv::Mat redChroma(scaled.height, decoded->linesize[2], CV_8UC1, cv::Scalar(128));
    cv::Mat bgr;
    viewOfBgrBuffer(bgr, width, height, scaled.width, scaled.height);
    const uint8_t *const planes[4] = {luma.data, blueChroma.data, redChroma.data, nullptr};
    const int steps[4] = {decoded->linesize[0], decoded->linesize[1], decoded->linesize[2], 0};
    uint8_t *const out[4] = {bgr.data, nullptr, nullptr, nullptr};
    const int outSteps[4] = {int(bgr.step), 0, 0, 0};
    // Each column meets all 256 levels over the rows of the passes.
    const int passes = (255 + height) / height;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            uchar *row = luma.ptr(y);
            for (int x = 0; x < scaled.width; ++x)
                row[x] = uchar(x * 7 + y + pass * height);
        }
        sws_scale(scaler, planes, steps, 0, height, out, outSteps);
        for (int y = 0; y < height; ++y) {
            const uchar *grey = luma.ptr(y);
            const uchar *pixel = bgr.ptr(y);
            for (int x = 0; x < width; ++x, pixel += 3) {
                if (pixel[0] != grey[x] || pixel[1] != grey[x] || pixel[2] != grey[x])
                    return false;
            }
        }
    }
    return true;
}

// True when the frame has chroma planes and both hold 128 throughout, over
// all the scaler reads of them: the frame has no colour. A colour frame
// differs within its first rows.
bool VideoDecoder::chromaIsNeutral()
{
    if (!hasChroma)
        return false;
    if (neutralRow.size() < size_t(chroma.width))
        neutralRow.assign(size_t(chroma.width), 128);
    for (int c = 1; c <= 2; ++c) {
        const uint8_t *row = decoded->data[c];
        for (int y = 0; y < chroma.height; ++y, row += decoded->linesize[c]) {
            if (std::memcmp(row, neutralRow.data(), size_t(chroma.width)) != 0)
                return false;
        }
    }
    return true;
}

// Opening again rather than seeking: the first pass is repeated exactly,
// whatever the container's index holds, at the cost of a few milliseconds
// once per pass.
bool VideoDecoder::rewind()
{
    const std::string path = filePath;
    return open(path);
}
