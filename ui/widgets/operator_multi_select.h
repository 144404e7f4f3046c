#pragma once

// A pop-up over a page for choosing several operators: every unlocked operator of operators.json
// with a tick, ordered by the id's decimal text ("10" before "2"). Confirm hands the ticked ids
// to the owner through operators_selected and closes; cancel, the close button and the back
// action close it without a word. While it is open the back action is its own: it closes the
// pop-up and the page beneath stays.
//
// Use: create it once with the page as parent, set_selected_ids(...) before each open(), and
// connect operators_selected. It re-reads operators.json at every open().

#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/widgets/overlays.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ql {

class AppContext;
class Assets;
class AvatarView;
class ElidedLabel;

// One row of the picker: tick, avatar and name, carrying the operator id. The whole row toggles.
class OperatorSelectItem final : public QAbstractButton {
    Q_OBJECT
public:
    OperatorSelectItem(const Assets& assets, std::int64_t operator_id, const QString& name,
                       const std::string& avatar_path, QWidget* parent);

    [[nodiscard]] std::int64_t operator_id() const { return id_; }
    [[nodiscard]] QString name() const { return name_; }
    // The avatar image shown, "" when the operator's image does not exist.
    [[nodiscard]] const std::string& shown_avatar() const { return avatar_path_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t id_;
    QString name_;
    std::string avatar_path_;
};

class OperatorMultiSelect final : public DimmedLayer {
    Q_OBJECT
public:
    OperatorMultiSelect(AppContext& app, QWidget* page, const QString& title = "选择干员");
    ~OperatorMultiSelect() override;

    // Ids ticked at the next open(), compared by number.
    void set_selected_ids(std::vector<std::int64_t> ids);
    [[nodiscard]] const std::vector<std::int64_t>& selected_ids() const { return preselected_; }

    // Reads the unlocked operators, rebuilds the rows and shows the pop-up over its page.
    void open();
    // The ticked ids (greater than 0, in list order) to operators_selected, then closes.
    void confirm();
    // Closes without a notification.
    void close_picker();
    [[nodiscard]] bool is_open() const { return isVisible(); }

    [[nodiscard]] const std::vector<OperatorSelectItem*>& rows() const { return rows_; }
    [[nodiscard]] std::vector<std::int64_t> checked_ids() const;
    [[nodiscard]] QPushButton* confirm_button() const { return confirm_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_; }
    [[nodiscard]] QPushButton* close_button() const { return close_; }
    [[nodiscard]] QLabel* empty_hint() const { return empty_; }

Q_SIGNALS:
    void operators_selected(const std::vector<std::int64_t>& selected_ids);

protected:
    // The card in the middle, as tall as its rows need; nothing while the picker is closed.
    void place() override;
    // Also the back action, seen before the page stack's, while the picker is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void update_count();
    void set_watching_back(bool on);

    AppContext& app_;
    std::vector<std::int64_t> preselected_;
    std::vector<OperatorSelectItem*> rows_;
    QWidget* card_;
    QLabel* count_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QLabel* empty_;
    QPushButton* close_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    bool watching_back_ = false;
};

}  // namespace ql
