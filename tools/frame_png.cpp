#include "tools/frame_png.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <zlib.h>

#include <algorithm>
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

// One piece of the zlib stream: the raw deflate of a stretch of the data,
// ended on a byte boundary (a sync flush) unless it is the last, so pieces
// compressed apart join into one stream. Runs only (zlib's strategy made for
// filtered image rows) at the fastest level: on a grainy 1080-wide frame many
// times faster than Qt's writer at its default level, for a file about a
// twentieth larger; the runs of a flat background still shrink to almost
// nothing, and a piece loses only the one byte before it as a match.
struct Piece {
    const char* data = nullptr;
    qsizetype size = 0;
    bool last = false;
    QByteArray out;
    uLong adler = 0;
    bool ok = false;
};

void deflatePiece(Piece& piece)
{
    piece.adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(piece.data), uInt(piece.size));
    z_stream stream{};
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return;
    // The bound is for a finished stream; a sync flush adds a few bytes.
    piece.out.resize(qsizetype(deflateBound(&stream, uLong(piece.size))) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data));
    stream.avail_in = uInt(piece.size);
    stream.next_out = reinterpret_cast<Bytef*>(piece.out.data());
    stream.avail_out = uInt(piece.out.size());
    const int status = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.ok = piece.last ? status == Z_STREAM_END
                          : status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
    piece.out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
}

// The zlib stream of data, its pieces compressed side by side: the window
// waits for the picture.
QByteArray deflated(const QByteArray& data)
{
    constexpr qsizetype kPieceBytes = 512 * 1024;
    const int count = int(std::clamp<qsizetype>(data.size() / kPieceBytes, 1,
                                                 std::clamp(QThread::idealThreadCount(), 1, 8)));
    QList<Piece> pieces(count);
    for (int i = 0; i < count; ++i) {
        const qsizetype from = data.size() * i / count;
        const qsizetype to = data.size() * (i + 1) / count;
        pieces[i].data = data.constData() + from;
        pieces[i].size = to - from;
        pieces[i].last = i == count - 1;
    }
    QtConcurrent::blockingMap(pieces, deflatePiece);

    QByteArray out("\x78\x01", 2); // deflate with a 32 KiB window, fastest level
    uLong adler = adler32(0, nullptr, 0);
    for (const Piece& piece : pieces) {
        if (!piece.ok)
            return {};
        out.append(piece.out);
        adler = adler32_combine(adler, piece.adler, z_off_t(piece.size));
    }
    appendBigEndian(out, quint32(adler));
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
