#include "media/picture_codec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace ql {

namespace {

// A file that stops before its end marker would decode with a grey or missing part: refused.
bool looks_complete(const QByteArray& bytes, const QByteArray& format) {
    if (format == "jpeg" || format == "jpg") {
        qsizetype end = bytes.size();
        while (end > 0 && bytes[end - 1] == '\0') --end;  // padding some writers leave
        return end >= 2 && static_cast<unsigned char>(bytes[end - 2]) == 0xFF &&
               static_cast<unsigned char>(bytes[end - 1]) == 0xD9;
    }
    if (format == "png") return bytes.contains(QByteArray("IEND", 4));
    if (format == "gif") return !bytes.isEmpty() && bytes.back() == 0x3B;
    return true;
}

// Opens a reader on the bytes with every check that needs no decoding; the error otherwise.
QString open_reader(QImageReader& reader, const QByteArray& bytes, const PictureLimits& limits) {
    if (bytes.isEmpty()) return "这个文件是空的";
    if (bytes.size() > limits.max_file_bytes) return "图片文件太大了（超过 64 MB）";
    const QByteArray format = reader.format();
    if (format.isEmpty() || !reader.canRead()) return "这不是一张能打开的图片";
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return "这张图片的尺寸读不出来";
    if (size.width() > limits.max_side || size.height() > limits.max_side ||
        static_cast<qint64>(size.width()) * size.height() > limits.max_pixels) {
        return "图片太大了（" + QString::number(size.width()) + "×" +
               QString::number(size.height()) + "），请换一张小一些的";
    }
    if (!looks_complete(bytes, format)) return "这张图片不完整，可能没有下载或复制完";
    reader.setAutoTransform(true);  // upright, as the camera meant it
    return {};
}

// Only the pixels: a fresh image drawn from the decoded one, so no text key, colour profile
// note or other metadata the reader attached comes along.
QImage pixels_only(const QImage& decoded) {
    const bool alpha = decoded.hasAlphaChannel();
    QImage clean(decoded.size(),
                 alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    clean.fill(alpha ? Qt::transparent : Qt::white);
    QPainter p(&clean);
    p.drawImage(0, 0, decoded);
    p.end();
    return clean;
}

QImage bounded(const QImage& image, int side) {
    if (image.width() <= side && image.height() <= side) return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QByteArray encode(const QImage& image, const char* format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) return {};
    return out;
}

bool has_transparency(const QImage& image) {
    if (!image.hasAlphaChannel()) return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 255) return true;
        }
    }
    return false;
}

}  // namespace

PreparedPicture prepare_picture(const QByteArray& bytes, const PictureLimits& limits) {
    PreparedPicture out;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    out.error = open_reader(reader, bytes, limits);
    if (!out.error.isEmpty()) return out;
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        out.error = "这张图片打不开（" + reader.errorString() + "）";
        return out;
    }
    out.original_size = decoded.size();
    const QImage clean = pixels_only(bounded(decoded, limits.stored_side));
    decoded = QImage();
    const bool png = has_transparency(clean);
    out.format = png ? "png" : "jpg";
    QImage kept = clean;
    out.image = png ? encode(kept, "png", -1) : encode(kept, "jpeg", 88);
    // A detailed PNG or a noisy photo can come out bigger than a provider takes: lower quality
    // first, then fewer pixels, until it fits.
    for (int quality = 78; !png && out.image.size() > limits.max_stored_bytes && quality >= 58;
         quality -= 10) {
        out.image = encode(kept, "jpeg", quality);
    }
    while (out.image.size() > limits.max_stored_bytes && kept.width() > 64 && kept.height() > 64) {
        kept = kept.scaled(kept.width() * 3 / 4, kept.height() * 3 / 4, Qt::KeepAspectRatio,
                           Qt::SmoothTransformation);
        out.image = png ? encode(kept, "png", -1) : encode(kept, "jpeg", 70);
    }
    const QImage thumb = bounded(kept, limits.thumbnail_side);
    out.thumbnail = png ? encode(thumb, "png", -1) : encode(thumb, "jpeg", 80);
    out.size = kept.size();
    if (out.image.isEmpty() || out.thumbnail.isEmpty()) {
        out = PreparedPicture{};
        out.error = "这张图片无法保存";
    }
    return out;
}

QImage preview_picture(const QByteArray& bytes, int side, QString* error,
                       const PictureLimits& limits) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    QString why = open_reader(reader, bytes, limits);
    if (why.isEmpty()) {
        QSize size = reader.size();
        // Orientation swaps the sides; the bound is applied to the long one either way.
        if (size.width() > side || size.height() > side) {
            reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
        }
        QImage image = reader.read();
        if (!image.isNull()) {
            if (error) error->clear();
            // Not every reader scales while decoding (GIF, BMP do not): bounded either way.
            return bounded(image, side);
        }
        why = "这张图片打不开（" + reader.errorString() + "）";
    }
    if (error) *error = why;
    return {};
}

}  // namespace ql
