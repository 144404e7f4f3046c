#pragma once

#include <QPushButton>
#include <QRect>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/signal.h"
#include "ui/tab_page.h"

namespace ql {

class ContactModel;
class ContactView;
struct ContactEntry;

// Tab 1: the operators and group chats; rebuilt from the store whenever it is shown.
class ContactPage : public TabPage {
    Q_OBJECT
public:
    ContactPage(UiContext& ui, QWidget* parent);

    void refresh();
    // The rows of each section, in order.
    [[nodiscard]] std::vector<const ContactEntry*> operators() const;
    [[nodiscard]] std::vector<const ContactEntry*> groups() const;
    [[nodiscard]] ContactView* view() const { return view_; }
    [[nodiscard]] ContactModel* model() const { return model_; }
    // Where the entry is drawn in the view's viewport.
    [[nodiscard]] QRect rect_of(const ContactEntry* entry) const;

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
    void open(const std::string& page);
    template <class Args>
    requires requires { Args::kPage; }
    void open(const Args& args) {
        push_and_watch(ui_, this, args, [this] { refresh(); });
    }
    void choose_card_export(const json& operator_id, const QString& name);
    void open_row(int row);
    void menu_for(int row, const QPoint& global);

    ContactModel* model_;
    ContactView* view_;
    Connections connections_;
};

// "private_" + the operator's id, without doubling a prefix the id already has.

}  // namespace ql
