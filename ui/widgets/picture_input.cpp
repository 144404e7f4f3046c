/*
 * Carries a picture from a dialog, paste or drop to the send callback. Each source ends in
 * preview_bytes(), which has a worker read and decode it; show_preview() then waits for the user,
 * and prepare_and_send() re-encodes on a worker. The encoded bytes are shared along the whole
 * path, so the file is read once. Results come back through callbacks that touch widgets and
 * busy_, so these must run on the UI thread.
 */
#include "ui/widgets/picture_input.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "core/runtime.h"
#include "media/picture_codec.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/picture_preview.h"
#include "ui/widgets/toast.h"

namespace ql {

namespace {

// Concerns the preview only: what is sent is made from the encoded bytes, not from this image.
constexpr int kPreviewSide = 1024;

// The worker's result. When the file cannot be read, only error is set and bytes stays null.
struct Previewed {
    std::shared_ptr<const QByteArray> bytes;
    QImage image;
    QString error;
};

// Read and decode small on the worker.
Previewed read_and_preview(std::shared_ptr<const QByteArray> bytes, const QString& file) {
    Previewed out;
    // A file name takes precedence and bytes is then replaced; with an empty name, bytes must be
    // non-null.
    if (!file.isEmpty()) {
        const PictureLimits limits;
        const QFileInfo info(file);
        if (!info.isFile()) {
            out.error = "找不到这个文件";
            return out;
        }
        // Checked before opening, so that an oversized file is never loaded into memory.
        if (info.size() > limits.max_file_bytes) {
            out.error = "图片文件太大了（超过 64 MB）";
            return out;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            out.error = "这个文件打不开";
            return out;
        }
        // The read stays bounded even if the file grew after the size check. The one extra byte
        // lets a file that is too long be told by its length from one exactly at the limit.
        bytes = std::make_shared<const QByteArray>(f.read(limits.max_file_bytes + 1));
    }
    out.bytes = bytes;
    out.image = preview_picture(*bytes, kPreviewSide, &out.error);
    return out;
}

}  // namespace

std::optional<OfferedPicture> picture_from_mime(const QMimeData* mime) {
    if (!mime) return std::nullopt;
    // The encoded bytes as the other program wrote them: decoding waits for the worker.
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"}) {
        if (mime->hasFormat(type)) {
            const QByteArray data = mime->data(type);
            if (!data.isEmpty()) return OfferedPicture{data, {}};
        }
    }
    // Reached only when no encoded image was found, so data with both image/png and a URL yields
    // the bytes. Only the suffix is judged here, in lower case: "Photo.JPG" gives "jpg" and
    // passes. The first match wins and further files are ignored.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (!url.isLocalFile()) continue;
            const QString path = url.toLocalFile();
            const QString suffix = QFileInfo(path).suffix().toLower();
            static const QStringList kSuffixes = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};
            if (kSuffixes.contains(suffix)) return OfferedPicture{{}, path};
        }
    }
    return std::nullopt;
}

PictureFlow::PictureFlow(QWidget* page, Runtime& runtime, Send send)
    : QObject(page), page_(page), runtime_(runtime), send_(std::move(send)) {}

void PictureFlow::pick_file() {
    const QString file =
        choose_file_to_open(page_, "选择图片", "图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp)");
    // preview_bytes() takes an empty path to mean that the bytes are given, and here there are
    // none.
    if (!file.isEmpty()) offer_file(file);
}

void PictureFlow::offer_file(const QString& path) { preview_bytes(nullptr, path); }

void PictureFlow::offer_bytes(QByteArray bytes) {
    preview_bytes(std::make_shared<const QByteArray>(std::move(bytes)), {});
}

// With take false this only tests the data. True means that it looks like a picture; decoding
// happens later on the worker, and its errors arrive through failed().
bool PictureFlow::offer_mime(const QMimeData* mime, bool take) {
    auto offered = picture_from_mime(mime);
    if (!offered) return false;
    if (take) {
        if (offered->file.isEmpty()) {
            offer_bytes(std::move(offered->bytes));
        } else {
            offer_file(offered->file);
        }
    }
    return true;
}

void PictureFlow::accept_drops_on(QWidget* target) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool PictureFlow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Enter and move events both derive from QDropEvent, so one cast serves both. Data without
        // a picture falls through to the target's own handling.
        auto* drag = static_cast<QDropEvent*>(event);
        if (picture_from_mime(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (offer_mime(drop->mimeData(), true)) {
            drop->acceptProposedAction();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PictureFlow::preview_bytes(std::shared_ptr<const QByteArray> bytes, QString file) {
    // This stops a new offer only once a preview is open. Two quick offers may both be read;
    // show_preview() checks again, and the one that finishes first is shown.
    if (preview_) return;  // one picture at a time
    ++busy_;
    // The flow may be destroyed while the worker runs. The job therefore captures only its data,
    // and the callback checks self before touching anything.
    QPointer<PictureFlow> self(this);
    runtime_.off_thread([bytes, file] { return read_and_preview(bytes, file); },
                        [self](Previewed done) {
                            if (!self) return;
                            --self->busy_;
                            // A null image without an error text counts as a failure too and gets
                            // the general message.
                            if (!done.error.isEmpty() || done.image.isNull()) {
                                self->fail(done.error.isEmpty() ? "这张图片打不开" : done.error);
                                return;
                            }
                            self->show_preview(done.bytes, done.image);
                        });
}

void PictureFlow::show_preview(std::shared_ptr<const QByteArray> bytes, const QImage& image) {
    if (!page_ || preview_) return;
    QPointer<PictureFlow> self(this);
    // The callback holds a share of the bytes, which keeps them alive while the user decides.
    preview_ = new PicturePreview(page_, image, [self, bytes](bool send, QString caption) {
        if (!self) return;
        self->preview_.clear();  // closed now, even while its deletion waits for the loop
        if (send) self->prepare_and_send(bytes, caption);
    });
}

void PictureFlow::prepare_and_send(std::shared_ptr<const QByteArray> bytes, QString caption) {
    // A counter and not a flag: the preview is already cleared, so another picture can be read
    // while this one is prepared, and busy_ is then 2.
    ++busy_;
    QPointer<PictureFlow> self(this);
    runtime_.off_thread([bytes] { return prepare_picture(*bytes); },
                        [self, caption](PreparedPicture prepared) {
                            if (!self) return;
                            --self->busy_;
                            if (!prepared.error.isEmpty()) {
                                self->fail(prepared.error);
                                return;
                            }
                            ChatService::OutgoingPicture out;
                            out.image = prepared.image.toStdString();
                            out.thumbnail = prepared.thumbnail.toStdString();
                            out.format = prepared.format.toStdString();
                            out.width = prepared.size.width();
                            out.height = prepared.size.height();
                            // The picture is handed over before sent() is emitted, so listeners
                            // hear of it afterwards. sent() is emitted even when send_ is empty.
                            if (self->send_) self->send_(std::move(out), caption);
                            Q_EMIT self->sent();
                        });
}

// The toast needs the page; the signal goes out either way.
void PictureFlow::fail(const QString& why) {
    if (page_) show_toast(page_, why, true);
    Q_EMIT failed(why);
}

}  // namespace ql
