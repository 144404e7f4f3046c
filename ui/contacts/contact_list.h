#pragma once

// The contacts list as a model and a painting delegate: section headers, the operators and the
// group chats are rows of one list view, none of them a widget.

#include <QAbstractListModel>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

#include "core/json.h"

namespace ql {

class Assets;

struct ContactEntry {
    enum class Kind { Header, Empty, Operator, Group };
    Kind kind = Kind::Header;
    QString name;         // the header or hint text, the operator's name, "name (群)"
    QString detail;       // a group's "N 位成员"
    json operator_id;     // as stored (its "id", or the table key without one)
    std::string chat_id;  // a group's
    std::string shown_avatar;
    QPixmap avatar;

    [[nodiscard]] bool is_row() const { return kind == Kind::Operator || kind == Kind::Group; }
};

class ContactModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void set_entries(std::vector<ContactEntry> entries);
    [[nodiscard]] const std::vector<ContactEntry>& entries() const { return entries_; }
    [[nodiscard]] const ContactEntry& entry(int row) const {
        return entries_[static_cast<std::size_t>(row)];
    }

private:
    std::vector<ContactEntry> entries_;
};

class ContactView;

class ContactDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 64;

    ContactDelegate(const Assets& assets, ContactView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const Assets& assets_;
    ContactView* view_;
};

// One tab stop: the arrows walk the operators and groups (headers are passed over), Enter or a
// press opens one, the context menu key or a right press asks for its menu.
class ContactView final : public QListView {
    Q_OBJECT
public:
    explicit ContactView(QWidget* parent);
    [[nodiscard]] bool focus_shown() const { return focus_shown_ && hasFocus(); }
    [[nodiscard]] int hovered_row() const { return hovered_; }
    [[nodiscard]] int pressed_row() const { return pressed_.isValid() ? pressed_.row() : -1; }
    [[nodiscard]] QFont row_font() const {
        return parentWidget() ? parentWidget()->font() : font();
    }

Q_SIGNALS:
    void open_requested(int row);
    void menu_requested(int row, const QPoint& global);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    [[nodiscard]] int next_row(int from, int step) const;
    void set_hovered(int row);

    bool focus_shown_ = false;
    int hovered_ = -1;
    QPersistentModelIndex pressed_;
};

}  // namespace ql
