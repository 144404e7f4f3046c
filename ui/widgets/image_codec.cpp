#include "ui/widgets/image_codec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

namespace ql {

namespace {
// Portraits are a few megapixels; a header that claims far more is not decoded at all.
constexpr qint64 kMaxPixels = 40'000'000;
}  // namespace

std::optional<std::string> QtImageCodec::square_png(std::string_view image, int size) {
    QByteArray bytes = QByteArray::fromRawData(image.data(), static_cast<qsizetype>(image.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() ||
        static_cast<qint64>(declared.width()) * declared.height() > kMaxPixels) {
        return std::nullopt;
    }
    QImage img = reader.read();
    if (img.isNull()) return std::nullopt;
    // Portraits are usually tall: the square keeps the top, where the face is.
    const int side = std::min(img.width(), img.height());
    const int x = (img.width() - side) / 2;
    const int y = img.height() > img.width() ? 0 : (img.height() - side) / 2;
    img = img.copy(x, y, side, side)
              .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_ARGB32);
    QByteArray out;
    QBuffer out_buffer(&out);
    out_buffer.open(QIODevice::WriteOnly);
    if (!img.save(&out_buffer, "PNG")) return std::nullopt;
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

}  // namespace ql
