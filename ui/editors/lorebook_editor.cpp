/*
 * Edits a list of lore entries inside a card. Each entry becomes a box of input widgets, and a Row
 * keeps those widgets together with the entry as it was loaded. Edits live in the widgets alone
 * until entries() reads them back into a new list in row order. Adding and removing rows both end
 * in update_empty, which shows the hint text while there are no rows.
 */
#include "ui/editors/lorebook_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/editors/editor_form.h"
#include "ui/settings/toggle_switch.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

LorebookEditor::LorebookEditor(FormCard* card, std::vector<LoreEdit> entries, bool editable)
    : QObject(card), card_(card), loaded_(std::move(entries)) {
    list_ = new QVBoxLayout();
    list_->setSpacing(10);
    card->rows()->addLayout(list_);
    empty_ = plain_label(editable ? "还没有条目。添加后，聊天里出现触发词时，条目内容会写进提示词。"
                                  : "从角色卡导入的干员才有设定集：条目随角色卡一起导入和导出。",
                         card, "hubHint");
    empty_->setWordWrap(true);
    card->rows()->addWidget(empty_);
    // A read-only card gets neither button nor rows, so the hint stays visible and entries() has
    // nothing from loaded_ to return.
    if (editable) {
        add_ = new QPushButton("添加条目", card);
        add_->setObjectName("addLoreEntry");
        add_->setCursor(Qt::PointingHandCursor);
        card->heading()->addWidget(add_);
        connect(add_, &QPushButton::clicked, this, [this] {
            add_entry(LoreEdit{});
            // add_entry appends to rows_, so the last row is the new one and the cursor lands in
            // its name field.
            rows_.back().name->setFocus();
        });
        for (const LoreEdit& e : loaded_) add_entry(e);
    }
    update_empty();
}

void LorebookEditor::add_entry(const LoreEdit& entry) {
    auto* box = new QWidget(card_);
    box->setObjectName("loreEntry");
    box->setAttribute(Qt::WA_StyledBackground, true);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(10, 8, 10, 10);
    col->setSpacing(6);
    auto* head = new QHBoxLayout();
    auto* name = new QLineEdit(q(entry.comment), box);
    name->setObjectName("loreName");
    name->setPlaceholderText("条目名称");
    auto* enabled = new ToggleSwitch(box);
    enabled->setObjectName("loreEnabled");
    enabled->setChecked(entry.enabled);
    enabled->setAccessibleName("启用条目");
    auto* remove = new QPushButton("删除", box);
    remove->setObjectName("removeLoreEntry");
    remove->setCursor(Qt::PointingHandCursor);
    head->addWidget(name, 1);
    head->addWidget(enabled);
    head->addWidget(remove);
    col->addLayout(head);
    auto* keys = new QLineEdit(q(join_keys(entry.keys)), box);
    keys->setObjectName("loreKeys");
    keys->setPlaceholderText("用逗号分隔，如：灯塔, 塔顶");
    auto* key_row = new QHBoxLayout();
    key_row->addWidget(plain_label("触发词", box, "hubHint"));
    key_row->addWidget(keys, 1);
    col->addLayout(key_row);
    auto* content = new QPlainTextEdit(box);
    content->setObjectName("loreContent");
    content->setPlainText(q(entry.content));
    content->setPlaceholderText("出现触发词时写进提示词的内容");
    content->setTabChangesFocus(true);
    content->setMinimumHeight(72);
    content->setMaximumHeight(120);
    col->addWidget(content);
    list_->addWidget(box);
    // The values are given by position and must follow the order of Row's fields. The entry is
    // stored whole as the base that entries() starts from.
    rows_.push_back({box, name, keys, content, enabled, remove, entry});
    // The row is looked up by its box, since positions shift when earlier rows are removed.
    connect(remove, &QPushButton::clicked, this, [this, box] {
        auto it =
            std::find_if(rows_.begin(), rows_.end(), [box](const Row& r) { return r.box == box; });
        if (it == rows_.end()) return;
        // The row leaves the list before its widgets go, so entries() cannot read them afterwards.
        // Deletion is deferred because the clicked button is a child of the box and is still
        // sending its signal.
        rows_.erase(it);
        box->hide();
        box->deleteLater();
        update_empty();
    });
    update_empty();
}

std::vector<LoreEdit> LorebookEditor::entries() const {
    std::vector<LoreEdit> out;
    for (const Row& r : rows_) {
        // Starting from the loaded entry keeps whatever the row has no widget for; only the four
        // edited values are written over it.
        LoreEdit e = r.loaded;
        e.comment = s(r.name->text());
        // Keys typed as they were shown read back as they were stored.
        if (r.keys->text() != q(join_keys(r.loaded.keys))) e.keys = split_keys(s(r.keys->text()));
        e.content = s(r.content->toPlainText());
        e.enabled = r.enabled->isChecked();
        out.push_back(std::move(e));
    }
    return out;
}

void LorebookEditor::update_empty() { empty_->setVisible(rows_.empty()); }

}  // namespace ql
