#pragma once

// Ctrl+K: a field over the window that finds any chat or contact by part of its name; Enter (or
// a press) opens it, Up and Down move, the back action closes.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/overlays.h"

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ql {

struct SwitcherEntry {
    QString name;
    QString initials;              // filled by the switcher: pinyin_initials(name)
    std::string chat_id;           // the chat to open; "" for a contact without a chat yet
    std::int64_t operator_id = 0;  // a contact's operator, for a private chat made on opening
    bool group = false;
};

// The first letters of a name as typed in pinyin (薇琳 → "wl"); Latin letters are kept in lower
// case, other characters left out. Han characters are placed by the Chinese collation.
QString pinyin_initials(const QString& name);

// The entries whose name contains the query (letters of any case), or whose pinyin initials do
// when the query is Latin letters, in their order, at most `limit`; the first `limit` for an
// empty query. Entries without initials get theirs computed on the way.
std::vector<const SwitcherEntry*> matching_entries(std::vector<SwitcherEntry>& entries,
                                                   const QString& query, std::size_t limit);

class QuickSwitcher final : public DimmedLayer, public Dismissable {
    Q_OBJECT
public:
    static constexpr std::size_t kShown = 8;

    QuickSwitcher(QWidget* window, std::vector<SwitcherEntry> entries,
                  std::function<void(const SwitcherEntry&)> open);

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] const std::vector<QPushButton*>& rows() const { return rows_; }
    [[nodiscard]] int highlighted() const { return highlighted_; }
    void dismiss() override;

protected:
    void place() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refill();
    void highlight(int index);
    void choose(int index);

    std::vector<SwitcherEntry> entries_;
    std::vector<const SwitcherEntry*> shown_;
    std::function<void(const SwitcherEntry&)> open_;
    QWidget* card_;
    QLineEdit* field_;
    QVBoxLayout* list_;
    QWidget* empty_;
    std::vector<QPushButton*> rows_;
    int highlighted_ = -1;
    bool done_ = false;
};

}  // namespace ql
