#include "tools/frame_png.h"

#include <zlib.h>

#include <cstring>

namespace kavo {

namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    appendBigEndian(out, quint32(crc));
}

// The rows with the "up" filter (each byte less the one above it): one
// filter for all rows instead of a search per row, which on grainy footage
// costs more than the compression it saves.
QByteArray filteredRows(const QImage& rows, qsizetype rowBytes)
{
    QByteArray out((rowBytes + 1) * rows.height(), Qt::Uninitialized);
    char* dst = out.data();
    for (int y = 0; y < rows.height(); ++y) {
        const uchar* line = rows.constScanLine(y);
        *dst++ = 2;
        if (y == 0) {
            std::memcpy(dst, line, size_t(rowBytes));
        } else {
            const uchar* above = rows.constScanLine(y - 1);
            for (qsizetype i = 0; i < rowBytes; ++i)
                dst[i] = char(uchar(line[i] - above[i]));
        }
        dst += rowBytes;
    }
    return out;
}

// Runs only (zlib's strategy made for filtered image rows) at the fastest
// level: on a grainy 1080-wide frame about seven times faster than Qt's
// writer at its default level, for a file about a twentieth larger; the
// runs of a flat background still shrink to almost nothing.
QByteArray deflated(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

} // namespace

QByteArray fastPng(const QImage& image)
{
    if (image.isNull())
        return {};
    // PNG keeps alpha straight: premultiplied pixels are divided out here.
    const bool alpha = image.hasAlphaChannel();
    const QImage rows = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const qsizetype rowBytes = qsizetype(rows.width()) * (alpha ? 4 : 3);
    const QByteArray data = deflated(filteredRows(rows, rowBytes));
    if (data.isEmpty())
        return {};

    QByteArray header;
    appendBigEndian(header, quint32(rows.width()));
    appendBigEndian(header, quint32(rows.height()));
    const char rest[] = {8, char(alpha ? 6 : 2), 0, 0, 0}; // depth, colour type, deflate, adaptive filters, no interlace
    header.append(rest, sizeof rest);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(png.size() + data.size() + 64);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace kavo
