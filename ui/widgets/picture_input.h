#pragma once

// How a picture gets from the user into a chat: a file picked, pasted or dropped is read and
// previewed on the worker, shown in the preview, and once 发送 is pressed re-encoded (upright,
// without metadata, at most 2048 px) on the worker and handed to `send`. The UI thread never
// decodes or encodes a picture. A file that is no picture we take is refused in plain words,
// with nothing stored.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "chat/chat_service.h"
#include "ui/widgets/picture_preview.h"

class QMimeData;
class QWidget;

namespace ql {

class Runtime;

// A picture in a clipboard or a drop: the bytes when it carries an encoded image, else the
// first local file among its URLs. nullopt when it holds no picture.
struct OfferedPicture {
    QByteArray bytes;
    QString file;
};
std::optional<OfferedPicture> picture_from_mime(const QMimeData* mime);

class PictureFlow final : public QObject {
    Q_OBJECT
public:
    using Send = std::function<void(ChatService::OutgoingPicture, QString caption)>;
    // Previews and messages appear on `page`.
    PictureFlow(QWidget* page, Runtime& runtime, Send send);

    // The file dialog, then the preview.
    void pick_file();
    void offer_file(const QString& path);
    void offer_bytes(QByteArray bytes);
    // For paste and drop: true when the data holds a picture (taken when `take`).
    bool offer_mime(const QMimeData* mime, bool take);
    // Pictures dropped anywhere on `target` are offered.
    void accept_drops_on(QWidget* target);

    [[nodiscard]] PicturePreview* preview() const { return preview_; }
    // True while a picture is read, previewed or re-encoded.
    [[nodiscard]] bool busy() const { return busy_ > 0; }

Q_SIGNALS:
    // A picture was refused or could not be prepared (shown to the user already).
    void failed(const QString& why);
    void sent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preview_bytes(std::shared_ptr<const QByteArray> bytes, QString file);
    void show_preview(std::shared_ptr<const QByteArray> bytes, const QImage& image);
    void prepare_and_send(std::shared_ptr<const QByteArray> bytes, QString caption);
    void fail(const QString& why);

    QPointer<QWidget> page_;
    Runtime& runtime_;
    Send send_;
    QPointer<PicturePreview> preview_;
    int busy_ = 0;
};

}  // namespace ql
