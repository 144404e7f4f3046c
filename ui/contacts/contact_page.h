#pragma once

#include <QPushButton>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/tab_page.h"

class QScrollArea;

namespace ql {

class Assets;
class AvatarView;

// A pressable operator of the contacts list: avatar and name.
class ContactOperatorItem : public QPushButton {
    Q_OBJECT
public:
    ContactOperatorItem(const Assets& assets, const std::string& key, const json& op,
                        QWidget* parent);
    // The operator's id as stored (its "id", or the table key without one).
    [[nodiscard]] const json& operator_id() const { return id_; }
    [[nodiscard]] QString name() const;
    [[nodiscard]] const std::string& shown_avatar() const;

private:
    json id_;
    AvatarView* avatar_;
    QString name_;
};

// A pressable group chat of the contacts list: avatar and "name (群)".
class ContactGroupItem : public QPushButton {
    Q_OBJECT
public:
    ContactGroupItem(const Assets& assets, const std::string& chat_id, const json& chat,
                     QWidget* parent);
    [[nodiscard]] const std::string& chat_id() const { return chat_id_; }
    [[nodiscard]] QString name() const;
    [[nodiscard]] const std::string& shown_avatar() const;

private:
    std::string chat_id_;
    AvatarView* avatar_;
    QString name_;
};

// Tab 1: the operators and group chats; rebuilt from the store whenever it is shown.
class ContactPage : public TabPage {
    Q_OBJECT
public:
    ContactPage(UiContext& ui, QWidget* parent);

    void refresh();
    [[nodiscard]] const std::vector<ContactOperatorItem*>& operator_items() const {
        return operators_;
    }
    [[nodiscard]] const std::vector<ContactGroupItem*>& group_items() const { return groups_; }

    // The private chat of an operator, created on first use, then opened.
    void open_operator(const json& operator_id);
    void open_group(const std::string& chat_id);
    // The preview of a character card file, from which it may be imported.
    void import_card(const QString& path);
    // 以前的对话 of an operator: the conversations put aside, searchable and restorable.
    void open_archive(const json& operator_id);
    // The operator as a PNG character card at `path`; says how it went.
    void export_card(const json& operator_id, const QString& path);

protected:
    void on_visible() override;

private:
    void open(const std::string& page, const json& data);
    void choose_card_export(const json& operator_id, const QString& name);

    QScrollArea* scroll_;
    std::vector<ContactOperatorItem*> operators_;
    std::vector<ContactGroupItem*> groups_;
    Connections connections_;
};

// "private_" + the operator's id, without doubling a prefix the id already has.

}  // namespace ql
