/*
 * Each read pulls a frame from the wrapped camera, compresses it unless it is JPEG bytes already,
 * and passes the bytes through handOver(). The flag that open() and set() keep decides there
 * between raw bytes and a decoded picture.
 */
#include "tests/support/MjpgCamera.h"

#include "capture/JpegDecoder.h"

#include <opencv2/imgcodecs.hpp>

#include <utility>
#include <vector>

MjpgCamera::MjpgCamera(std::unique_ptr<cv::VideoCapture> camera, int quality)
    : camera(std::move(camera))
    , quality(quality)
{
}

cv::Mat MjpgCamera::encode(const cv::Mat &picture, int quality)
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    // The inner Mat only borrows the vector's memory, so it is cloned before the vector is
    // destroyed.
    return cv::Mat(1, int(bytes.size()), CV_8UC1, bytes.data()).clone();
}

void MjpgCamera::handOver(const cv::Mat &jpeg, bool convertRgb, cv::Mat &image)
{
    if (convertRgb)
        image = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    else
        jpeg.copyTo(image);
}

bool MjpgCamera::open(int index, int apiPreference)
{
    // Opening turns conversion back on, so a caller that wants the bytes must switch it off after
    // open().
    convertRgb = true;
    return camera->open(index, apiPreference);
}

bool MjpgCamera::isOpened() const
{
    return camera->isOpened();
}

void MjpgCamera::release()
{
    camera->release();
}

bool MjpgCamera::set(int propId, double value)
{
    const bool taken = camera->set(propId, value);
    if (taken && propId == cv::CAP_PROP_CONVERT_RGB)
        convertRgb = value != 0;
    return taken;
}

double MjpgCamera::get(int propId) const
{
    if (propId == cv::CAP_PROP_FOURCC)
        return cv::VideoWriter::fourcc('M', 'J', 'P', 'G');
    if (propId == cv::CAP_PROP_CONVERT_RGB)
        return convertRgb ? 1 : 0;
    return camera->get(propId);
}

bool MjpgCamera::read(cv::OutputArray image)
{
    *camera >> picture;
    cv::Mat out;
    if (!picture.empty())
        handOver(JpegDecoder::isCompressed(picture) ? picture : encode(picture, quality), convertRgb, out);
    // Bytes that do not decode end here just as a missing frame does.
    if (out.empty()) {
        image.release();
        return false;
    }
    out.copyTo(image);
    return true;
}

cv::VideoCapture &MjpgCamera::operator>>(cv::Mat &image)
{
    read(image);
    return *this;
}
