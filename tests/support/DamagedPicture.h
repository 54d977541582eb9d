#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

// The CRC-32 a PNG chunk ends with (bitwise: a few bytes only).
inline quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes a PNG whose header is whole (a 64 x 48 grey picture) and whose
// pixel data is not: a file that looks playable until its frame is decoded.
// False when the file cannot be written.
inline bool writeDamagedPicture(const QString &path)
{
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray body = QByteArray(type, 4) + data;
        uchar length[4], crc[4];
        qToBigEndian<quint32>(quint32(data.size()), length);
        qToBigEndian<quint32>(pngCrc(body), crc);
        return QByteArray(reinterpret_cast<const char *>(length), 4) + body
               + QByteArray(reinterpret_cast<const char *>(crc), 4);
    };
    uchar header[13] = {};
    qToBigEndian<quint32>(64, header);
    qToBigEndian<quint32>(48, header + 4);
    header[8] = 8; // bits per sample; colour type 0 (grey), the rest 0
    QByteArray pixels("\x78\x9c", 2); // a zlib stream's start, then no valid deflate data
    for (int i = 0; i < 3; ++i)
        for (int b = 200; b < 256; ++b)
            pixels.append(char(b));
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", QByteArray(reinterpret_cast<const char *>(header), 13))
                         + chunk("IDAT", pixels) + chunk("IEND", QByteArray()))
                  > 0;
}
