// Pictures from the user: what is kept (upright pixels, bounded, no metadata) and what is
// refused in plain words (huge headers, bombs, truncated files, files that are no picture).

#include "media/picture_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

namespace ql {
namespace {

QByteArray jpeg_of(const QImage& image, int quality = 90) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "jpeg").write(image);
    (void)quality;
    return out;
}

// A little-endian EXIF block: orientation 6 (turn right) and a GPS position.
QByteArray exif_with_gps() {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xFF));
    };
    // IFD0 at 8: two entries, then the next-IFD offset.
    u16(2);
    u16(0x0112);
    u16(3);
    u32(1);
    u16(6);
    u16(0);  // Orientation = 6
    u16(0x8825);
    u16(4);
    u32(1);
    u32(8 + 2 + 24 + 4);  // GPS IFD right after
    u32(0);
    // GPS IFD: latitude ref "N" and latitude 31/1, 14/1, 2727/100 (a recognisable pattern).
    const quint32 gps_values = 8 + 2 + 24 + 4 + 2 + 24 + 4;
    u16(2);
    u16(0x0001);
    u16(2);
    u32(2);
    tiff.append("N\0\0\0", 4);
    u16(0x0002);
    u16(5);
    u32(3);
    u32(gps_values);
    u32(0);
    for (quint32 v : {31u, 1u, 14u, 1u, 2727u, 100u}) u32(v);
    QByteArray app1("\xFF\xE1", 2);
    const quint16 len = static_cast<quint16>(2 + 6 + tiff.size());
    app1.append(char(len >> 8)).append(char(len & 0xFF));
    app1.append(QByteArray("Exif\0\0", 6)).append(tiff);
    return app1;
}

QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray c;
    quint32 n = qToBigEndian<quint32>(static_cast<quint32>(data.size()));
    c.append(reinterpret_cast<const char*>(&n), 4);
    QByteArray body = QByteArray(type, 4) + data;
    c.append(body);
    const quint32 crc = qToBigEndian<quint32>(static_cast<quint32>(crc32(
        0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size()))));
    c.append(reinterpret_cast<const char*>(&crc), 4);
    return c;
}

// A grey PNG of w x h whose pixel data is given compressed (a header can claim any size).
QByteArray png_claiming(quint32 w, quint32 h, const QByteArray& idat) {
    QByteArray ihdr;
    const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
    ihdr.append(reinterpret_cast<const char*>(&bw), 4)
        .append(reinterpret_cast<const char*>(&bh), 4);
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", {});
}

QByteArray zeros_compressed(qint64 raw_bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray out;
    std::vector<unsigned char> zero(1 << 20, 0), buf(1 << 16);
    qint64 left = raw_bytes;
    int flush = Z_NO_FLUSH;
    do {
        const auto n = static_cast<uInt>(std::min<qint64>(left, static_cast<qint64>(zero.size())));
        z.next_in = zero.data();
        z.avail_in = n;
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char*>(buf.data()),
                       static_cast<qsizetype>(buf.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

TEST(PictureCodec, KeepsUprightPixelsAndNothingElse) {
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(200, 80, 40));
    photo.setText("Comment", "taken at home, 31.2N 121.4E");
    QByteArray jpeg = jpeg_of(photo);
    jpeg.insert(2, exif_with_gps());  // right after the start marker
    ASSERT_TRUE(QImageReader(new QBuffer(&jpeg)).canRead());

    const PreparedPicture p = prepare_picture(jpeg);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.format, "jpg");
    EXPECT_EQ(p.size, QSize(48, 64));  // turned as the camera said
    for (const QByteArray& out : {p.image, p.thumbnail}) {
        EXPECT_FALSE(out.contains("Exif"));
        EXPECT_FALSE(out.contains(QByteArray("\xFF\xE1", 2)));  // no APP1 segment at all
        EXPECT_FALSE(out.contains("taken at home"));
        QBuffer b;
        b.setData(out);
        b.open(QIODevice::ReadOnly);
        QImageReader r(&b);
        EXPECT_TRUE(r.textKeys().isEmpty());
        EXPECT_FALSE(r.read().isNull());
    }

    // A large photo is kept at 2048 on its long side, with a thumbnail of 360.
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    const PreparedPicture b = prepare_picture(jpeg_of(big));
    ASSERT_TRUE(b.error.isEmpty());
    EXPECT_EQ(b.size, QSize(2048, 1536));
    EXPECT_EQ(b.original_size, QSize(4000, 3000));
    QString error;
    EXPECT_EQ(preview_picture(jpeg_of(big), 800, &error).size(), QSize(800, 600));
    EXPECT_TRUE(error.isEmpty());

    // Readers that cannot scale while decoding (BMP, GIF) still give a bounded preview.
    QByteArray bmp;
    QBuffer bb(&bmp);
    bb.open(QIODevice::WriteOnly);
    big.save(&bb, "bmp");
    EXPECT_EQ(preview_picture(bmp, 800, &error).size(), QSize(800, 600));

    // A noisy picture past the size a provider takes is made to fit.
    QImage noise(1800, 1800, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
    }
    PictureLimits tight;
    tight.max_stored_bytes = 400 * 1024;
    const PreparedPicture fitted = prepare_picture(jpeg_of(noise), tight);
    ASSERT_TRUE(fitted.error.isEmpty());
    EXPECT_LE(fitted.image.size(), tight.max_stored_bytes);
    EXPECT_GE(fitted.size.width(), 256);  // shrunk, not crushed

    // Transparency keeps its PNG.
    QImage sticker(30, 30, QImage::Format_ARGB32);
    sticker.fill(Qt::transparent);
    QByteArray png;
    QBuffer pb(&png);
    pb.open(QIODevice::WriteOnly);
    sticker.save(&pb, "png");
    EXPECT_EQ(prepare_picture(png).format, "png");
}

TEST(PictureCodec, HostileFilesAreRefusedInPlainWords) {
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    const QByteArray jpeg = jpeg_of(photo);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* words;
    } cases[] = {
        {"a 20,000 x 20,000 header", png_claiming(20000, 20000, zeros_compressed(1000)), "太大"},
        {"a bomb: 70 megapixels of nothing",
         png_claiming(10000, 7000, zeros_compressed(7000ll * 10001)), "太大"},
        {"a photo cut before its end", jpeg.left(jpeg.size() - 40), "不完整"},
        {"a photo cut before its pixels", jpeg.left(jpeg.size() / 2), "图片"},
        {"text named .png", QByteArray("hello, this is not a picture"), "不是"},
        {"nothing", QByteArray(), "空"},
    };
    for (const auto& c : cases) {
        const PreparedPicture p = prepare_picture(c.bytes);
        EXPECT_TRUE(p.image.isEmpty()) << c.name;
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.words)))
            << c.name << ": " << p.error.toStdString();
        QString error;
        EXPECT_TRUE(preview_picture(c.bytes, 400, &error).isNull()) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

}  // namespace
}  // namespace ql
