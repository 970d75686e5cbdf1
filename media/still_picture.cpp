/*
 * Decides whether a file counts as a still picture and decodes it into one of two 32-bit QImage
 * formats. The public functions that take a path turn away anything but a regular file, then go by
 * its content: HEIF goes to libheif, the rest to QImageReader. readsAsStillPicture weighs FFmpeg's
 * view of the file against these readers, and readStillPicture does the decoding. Nothing is kept
 * between calls, so each one opens the file again.
 */
#include "media/still_picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <libheif/heif.h>

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavo {

namespace {

// Each libheif object is put in a unique_ptr as soon as it is obtained, so every early return
// frees what exists so far. They are released in reverse order, the context last.
QImage readHeif(const QString& path)
{
    using Context = std::unique_ptr<heif_context, decltype(&heif_context_free)>;
    using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;
    using Image = std::unique_ptr<heif_image, decltype(&heif_image_release)>;
    using Options = std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)>;

    Context context(heif_context_alloc(), &heif_context_free);
    if (!context)
        return {};
    const QByteArray name = QFile::encodeName(path);
    if (heif_context_read_from_file(context.get(), name.constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    Handle handle(rawHandle, &heif_image_handle_release);

    // The rotation and mirroring the file stores are applied by the decoder
    // (the default), which is how HEIF says which way is up.
    Options options(heif_decoding_options_alloc(), &heif_decoding_options_free);
    if (!options)
        return {};
    options->ignore_transformations = 0;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          options.get())
            .code
        != heif_error_Ok
        || !rawImage)
        return {};
    Image image(rawImage, &heif_image_release);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // Rows may be padded, so a stride above width * 4 is fine. A smaller one would let the view
    // below read past a row: 100 pixels need at least 400 bytes.
    if (!data || width < 1 || height < 1 || stride < width * 4)
        return {};
    // The view only borrows libheif's pixels, which are freed when this function returns.
    // Converting to another format allocates new ones, so the result outlives them.
    const QImage view(data, width, height, stride, QImage::Format_RGBA8888);
    return view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Pipes and devices would block the reader or never end.
bool isRegularFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

} // namespace

QString unreadablePictureText()
{
    return QStringLiteral("That picture couldn't be read.");
}

bool isHeifFile(const QString& path)
{
    if (!isRegularFile(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    if (head.size() < 12)
        return false;
    const heif_filetype_result kind =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    // A "maybe" counts as HEIF too. Such a file goes to libheif alone: if decoding fails there,
    // Qt's reader is not tried.
    return kind == heif_filetype_yes_supported || kind == heif_filetype_maybe;
}

bool isPictureFormat(const AVFormatContext* format)
{
    if (!format || !format->iformat || !format->iformat->name)
        return false;
    const QByteArray name(format->iformat->name);
    // Icons are a container of pictures whose frames FFmpeg often can't decode.
    return name == "image2" || name == "ico" || name.endsWith("_pipe");
}

bool canReadStillPicture(const QString& path)
{
    if (!isRegularFile(path))
        return false;
    if (isHeifFile(path))
        return true;
    QImageReader reader(path);
    // The file's name is ignored, so a PNG called "photo.jpg" is still recognised.
    // readStillPicture uses the same setting, which keeps the two in agreement.
    reader.setDecideFormatFromContent(true);
    return reader.canRead();
}

QImage readStillPicture(const QString& path, QString* error)
{
    QImage picture;
    if (!isRegularFile(path)) {
        // Nothing to read.
    } else if (isHeifFile(path)) {
        picture = readHeif(path);
    } else {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // Off by default in Qt; without it a photo whose EXIF data asks for a rotation would come
        // out sideways.
        reader.setAutoTransform(true);
        picture = reader.read();
    }
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1) {
        if (error)
            *error = unreadablePictureText();
        return {};
    }
    // Other layouts are converted by whether they have alpha: a greyscale JPEG becomes RGB32. HEIF
    // pictures arrive premultiplied already and pass unchanged.
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                    : QImage::Format_RGB32);
    return picture;
}

bool readsAsStillPicture(const QString& path, const AVFormatContext* format, QSize videoSize)
{
    // Asked before FFmpeg's findings count, so HEIF is a picture even when FFmpeg reports a size
    // and a demuxer that isPictureFormat doesn't match.
    if (isHeifFile(path))
        return true;
    // FFmpeg's picture demuxers, files it can't open and pictures it sees
    // without a size go to Qt's reader when Qt knows the format; a real
    // video (and an animated GIF, which FFmpeg plays) stays with FFmpeg.
    const bool ffmpegPlays = format && !videoSize.isEmpty() && !isPictureFormat(format);
    if (ffmpegPlays)
        return false;
    return canReadStillPicture(path);
}

} // namespace kavo
