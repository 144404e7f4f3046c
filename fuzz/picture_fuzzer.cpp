// Pictures the user sends, on bytes nobody vouches for: the app's own loading path (the checks
// before decoding, Qt's readers under the size limits, the upright re-encoding and the
// thumbnail). Whatever comes in, a picture comes out bounded and re-encoded, or a refusal in
// plain words; never a crash or a picture past the limits.

#include <QByteArray>
#include <QCoreApplication>
#include <QImageReader>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "media/picture_codec.h"

namespace {

[[noreturn]] void fail(int line = __builtin_LINE()) {
    std::fprintf(stderr, "invariant broken at line %d\n", line);
    __builtin_trap();
}

// Small limits keep each run fast and reach the refusals of big headers with small inputs.
ql::PictureLimits limits() {
    ql::PictureLimits l;
    l.max_side = 4096;
    l.max_pixels = 4'000'000;
    l.stored_side = 256;
    l.thumbnail_side = 64;
    l.max_stored_bytes = 256 * 1024;
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt finds its image plug-ins (JPEG, GIF, WebP) through the application's paths.
    static QCoreApplication app(*argc, *argv);
    QImageReader::setAllocationLimit(64);  // MB: a bomb past the header checks still stops
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ql::PictureLimits l = limits();

    QString why;
    const QImage preview = ql::preview_picture(bytes, 128, &why, l);
    if (preview.isNull() == why.isEmpty()) fail();  // exactly one of a picture or a reason
    if (!preview.isNull() && (preview.width() > 128 || preview.height() > 128)) {
        // Orientation may swap the sides of the bound, never exceed it.
        if (std::max(preview.width(), preview.height()) > 128) fail();
    }

    const ql::PreparedPicture p = ql::prepare_picture(bytes, l);
    if (p.error.isEmpty()) {
        if (p.image.isEmpty() || p.thumbnail.isEmpty()) fail();
        if (p.size.width() > l.stored_side || p.size.height() > l.stored_side) fail();
        if (p.format != "jpg" && p.format != "png") fail();
        if (p.image.size() > l.max_stored_bytes) fail();
        // What is stored opens again, and says nothing but its pixels.
        const ql::PreparedPicture again = ql::prepare_picture(p.image, l);
        if (!again.error.isEmpty()) fail();
    } else if (!p.image.isEmpty() || !p.thumbnail.isEmpty()) {
        fail();  // a refusal stores nothing
    }
    return 0;
}
