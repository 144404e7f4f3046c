#pragma once

// The notes she left (留言纸条): one row per note, newest first, each opening in a dialog and
// becoming read.

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "core/json.h"
#include "core/signal.h"
#include "store/records.h"
#include "ui/ui_context.h"
#include "ui/widgets/overlays.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

class Assets;

// "03-07 09:05": month, day, hour and minute in UTC+8.
std::string note_time_text(double timestamp);
// The content, or its first 15 characters (code points) and "..." when it is longer.
std::string note_preview(const std::string& content);

class NoteItem final : public QWidget {
    Q_OBJECT
public:
    NoteItem(const Assets& assets, const Note& note, QWidget* parent);

    [[nodiscard]] std::int64_t note_id() const { return id_; }
    [[nodiscard]] bool unread() const { return unread_; }
    [[nodiscard]] const std::string& content() const { return content_; }
    [[nodiscard]] double timestamp() const { return timestamp_; }
    std::function<void(NoteItem&)> on_pressed;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::int64_t id_;
    bool unread_;
    std::string content_;
    double timestamp_;
};

// A panel over the page with the note's whole text. Hidden until it is given its content; the
// close button, a press beside it or the back action destroys it.
class NoteDialog final : public QFrame, public Dismissable {
    Q_OBJECT
public:
    explicit NoteDialog(QWidget* page);
    ~NoteDialog() override;

    void set_content(const std::string& content, double timestamp);
    // Size and place it for the window, centred: min(w - 100, 800) wide, and as high as its
    // text needs up to min(h - 200, 1000); a longer text scrolls.
    void place();
    void dismiss() override;
    [[nodiscard]] QPlainTextEdit* text_area() const { return text_; }
    [[nodiscard]] QPushButton* close_button() const { return close_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] int content_height(int width) const;
    QPointer<QWidget> scrim_;
    QLabel* time_;
    QPlainTextEdit* text_;
    QPushButton* close_;
};

class NotesListPage final : public QWidget {
    Q_OBJECT
public:
    NotesListPage(UiContext& ui, QWidget* parent);

    [[nodiscard]] NoteDialog* dialog() const { return dialog_; }
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void open_note(const NoteItem& item);

    UiContext& ui_;
    QVBoxLayout* list_;
    QLabel* empty_;
    QPointer<NoteDialog> dialog_;
    Connections connections_;
};

}  // namespace ql
