#pragma once

// Pictures the user sends: decoded with limits (a picture is outside input), turned upright,
// stripped of everything but its pixels (no location, no camera data, no comments) and
// re-encoded at most 2048 px on its long side, with a thumbnail. Pure work on bytes: it runs on
// a worker thread and touches no widget.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "media/media_store.h"

namespace ql {

struct PictureLimits {
    int max_side = 16384;                // a header claiming more is refused before decoding
    qint64 max_pixels = 60'000'000;      // 60 megapixels: every phone photo, no bomb
    qint64 max_file_bytes = 64ll << 20;  // the file itself
    int stored_side = 2048;              // the long side of what is kept
    int thumbnail_side = 360;
    // What a model is sent: the stored copy is re-encoded smaller until it fits.
    qint64 max_stored_bytes = static_cast<qint64>(PICTURE_MAX_SEND_BYTES);
};

struct PreparedPicture {
    QString error;     // plain words; empty when the picture was prepared
    QByteArray image;  // JPEG (PNG when it has transparency), metadata-free
    QByteArray thumbnail;
    QString format;  // "jpg" or "png"
    QSize size;      // of `image`
    QSize original_size;
};

// The picture to store and send.
PreparedPicture prepare_picture(const QByteArray& bytes, const PictureLimits& limits = {});

// A quick look for the preview: decoded straight to at most `side` px on its long side (a JPEG
// decodes at a fraction of its size), upright. A null image and *error set when it is no
// picture we take.
QImage preview_picture(const QByteArray& bytes, int side, QString* error,
                       const PictureLimits& limits = {});

}  // namespace ql
