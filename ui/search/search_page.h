#pragma once

// Search across everything: contacts and groups by name first, then the chats' lines grouped by
// chat (newest first), then the feed and her notes. Each line shows who said it, when, and a
// snippet with the hit marked; a tap opens the chat at that line (or the post, or her notes).
// The list is a model with a painting delegate: rows are drawn, never made as widgets.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "search/search_index.h"
#include "ui/shell/scene_args.h"
#include "ui/ui_context.h"

class QLabel;
class QLineEdit;
class QListView;
class QTimer;

namespace ql {

struct SearchRow {
    enum class Type { Section, Chat, Hit };
    Type type = Type::Section;
    QString title;   // section title; chat or sender name
    QString detail;  // the snippet; for a chat row, what matched
    QString time;    // the time text of a hit
    std::string avatar;
    std::string avatar_fallback;
    std::vector<std::pair<int, int>> marks;  // (start, length) in `detail`, UTF-16 units
    // Where a tap goes.
    SearchKind kind = SearchKind::Message;
    std::string chat_id;
    std::int64_t ref = 0;
    std::int64_t post_id = 0;
    std::int64_t operator_id = -1;  // a contact row: the operator of a private chat
};

class SearchResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void set_rows(std::vector<SearchRow> rows);
    [[nodiscard]] const SearchRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

private:
    std::vector<SearchRow> rows_;
};

class SearchResultsDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    SearchResultsDelegate(const SearchResultsModel& model, const UiContext& ui, QObject* parent);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const SearchResultsModel& model_;
    const UiContext& ui_;
};

class SearchPage final : public QWidget {
    Q_OBJECT
public:
    SearchPage(UiContext& ui, const SearchArgs& args, QWidget* parent);

    [[nodiscard]] QLineEdit* field() const { return field_; }
    [[nodiscard]] QListView* results() const { return list_; }
    [[nodiscard]] QLabel* status() const { return status_; }
    [[nodiscard]] const SearchResultsModel& model() const { return *model_; }
    // Runs the query now (the field waits a moment after each key).
    void run_query();
    void open_row(int row);

private:
    void show_answer(const SearchAnswer& answer);
    std::vector<SearchRow> name_rows(const std::string& query) const;

    UiContext& ui_;
    QLineEdit* field_ = nullptr;
    QLabel* status_ = nullptr;
    QListView* list_ = nullptr;
    SearchResultsModel* model_ = nullptr;
    QTimer* debounce_ = nullptr;
    std::string asked_;  // the query whose answer is awaited
    Connections connections_;
};

}  // namespace ql
