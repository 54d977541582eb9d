#include "capture/JpegDecoder.h"

#include <turbojpeg.h>

JpegDecoder::JpegDecoder() : handle(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder()
{
    if (handle)
        tjDestroy(handle);
}

bool JpegDecoder::isCompressed(const cv::Mat &frame)
{
    return frame.rows == 1 && frame.type() == CV_8UC1;
}

int JpegDecoder::size(const cv::Mat &jpeg, cv::Size *size)
{
    *size = cv::Size();
    if (!handle || !isCompressed(jpeg))
        return -1;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data, static_cast<unsigned long>(jpeg.total()), &width, &height,
                            &subsampling, &colorspace)
            != 0
        || width < 1 || height < 1)
        return -1;
    *size = cv::Size(width, height);
    return 0;
}

int JpegDecoder::decode(const cv::Mat &jpeg, Pixels pixels, cv::Mat &out)
{
    // The header once more (microseconds against the decoding's
    // milliseconds): TurboJPEG would scale the picture into a buffer of
    // another size rather than refuse it.
    cv::Size expected;
    if (size(jpeg, &expected) != 0)
        return -1;
    const int type = pixels == Pixels::Gray ? CV_8UC1 : CV_8UC3;
    if (out.size() != expected || out.type() != type)
        return -1;
    const int format = pixels == Pixels::Gray ? TJPF_GRAY : pixels == Pixels::Rgb ? TJPF_RGB : TJPF_BGR;
    // A warning means a damaged frame (data cut short, a corrupt segment):
    // stop there rather than measure a picture that is partly grey. The scan
    // limit turns away a crafted progressive JPEG that would take seconds.
    if (tjDecompress2(handle, jpeg.data, static_cast<unsigned long>(jpeg.total()), out.data, out.cols,
                      int(out.step), out.rows, format, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS)
        != 0)
        return -1;
    return 0;
}
