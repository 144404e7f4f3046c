/*
 * Previews a card file and imports it on a button press. The constructor reads the file once into
 * read_ and builds the page from it; on a read error it stops after a message and a back button,
 * leaving the card's own widgets null. Otherwise it lays out portrait, texts and greetings, and
 * keeps an earlier import of the same card in existing_. Both buttons end in import(), which hands
 * read_, existing_ and the picked greeting to the card service and then replaces this page with
 * the chat.
 */
#include "ui/contacts/card_import.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "core/text.h"
#include "store/chat_ids.h"
#include "ui/contacts/greeting_choice.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"
#include "ui/widgets/file_dialogs.h"
#include "ui/widgets/image_codec.h"
#include "ui/widgets/toast.h"

namespace ql {

namespace {

constexpr int kColumnWidth = 640;
constexpr int kPortrait = 132;
constexpr std::size_t kDescriptionPreview = 280;  // characters of the description shown
constexpr std::size_t kGreetingPreview = 120;

// `kind` is the name of a dynamic property that is set to true, here "primary" or "secondary", not
// a value. NoFocus keeps the keyboard focus from landing on these buttons by Tab or click.
QPushButton* action(const QString& text, const char* name, const char* kind, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty(kind, true);
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

QString choose_card_file(QWidget* parent) {
    return choose_file_to_open(parent, "导入角色卡", "角色卡 (*.png *.json *.charx);;所有文件 (*)");
}

// Compares only the ending, in lower case: "Card.PNG" passes, "card.png.txt" does not. Whether the
// file really holds a card is left to read_card().
bool looks_like_card_file(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(".png") || lower.endsWith(".json") || lower.endsWith(".charx");
}

CardImport::CardImport(UiContext& ui, const CardImportArgs& args, QWidget* parent)
    : StackPage(ui, "导入角色卡", parent) {
    setProperty("hubPage", "cardImport");
    const std::filesystem::path path = args.path;
    read_ = ui_.app.cards().read_card(path);

    // On a wide window the column keeps a readable width, centred.
    auto [scroll, page] = centred_column(this, kColumnWidth, QMargins(20, 20, 20, 20), 14);
    QWidget* content = page->parentWidget();
    body()->addWidget(scroll, 1);

    // Made before the error check because both outcomes show it: above the message on failure,
    // under the card's name otherwise.
    auto* file = plain_label(qs_isolated(text::sanitize_utf8(path.filename().string())), content,
                             "cardMeta");
    file->setWordWrap(true);

    if (!read_.error.empty()) {
        page->addWidget(file);
        error_ = plain_label("无法导入这个文件：" + qs(read_.error), content, "cardError");
        error_->setWordWrap(true);
        page->addWidget(error_);
        page->addWidget(plain_label("没有导入任何内容。", content, "hubHint"));
        auto* back = action("返回", "cardBackButton", "secondary", content);
        connect(back, &QPushButton::clicked, this, [this] { close_page(); });
        page->addWidget(back);
        page->addStretch(1);
        return;
    }

    const CharacterCard& c = read_.card;
    auto* head = new QHBoxLayout();
    head->setSpacing(16);
    auto* portrait = new QLabel(content);
    portrait->setObjectName("cardPortrait");
    portrait->setFixedSize(kPortrait, kPortrait);
    QPixmap pix;
    // The image is asked for at twice the label's size, 264 pixels for a 132 pixel label, to keep
    // detail on dense screens; setScaledContents() then fits it in. `decoded` turns true only when
    // both the codec and Qt accept the data.
    bool decoded = false;
    if (read_.image) {
        QtImageCodec codec;
        if (auto png = codec.square_png(*read_.image, kPortrait * 2)) {
            decoded = pix.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                                       static_cast<uint>(png->size()), "PNG");
        }
    }
    // Taken for a card without an image as well as for one whose image fails; only the second gets
    // the notice further down.
    if (!decoded) pix = asset_pixmap(ui_.app.assets(), "assets/avatars/avatar_default.png");
    if (!pix.isNull()) {
        portrait->setPixmap(pix.scaled(kPortrait * 2, kPortrait * 2, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation));
        portrait->setScaledContents(true);
    }
    head->addWidget(portrait, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout();
    names->setSpacing(6);
    // Everything the card says is the card author's: each run isolated, so a direction control
    // in a name cannot turn the words after it around.
    name_ = plain_label(qs_isolated(c.name), content, "cardName");
    name_->setWordWrap(true);
    names->addWidget(name_);
    QString meta = QString("V%1 角色卡").arg(c.version);
    if (!c.creator.empty()) meta += " · 作者 " + qs_isolated(text::prefix(c.creator, 40));
    auto* meta_label = plain_label(meta, content, "cardMeta");
    meta_label->setWordWrap(true);
    names->addWidget(meta_label);
    names->addWidget(file);
    names->addStretch(1);
    head->addLayout(names, 1);
    page->addLayout(head);

    // The start of the description, as written: a card's HTML or Markdown stays visible text.
    const std::string user = ui_.app.user().get_nickname();
    // The personality stands in only for an empty description. Placeholders are filled before the
    // cut, so the limit counts the text as read and splits no placeholder: 281 characters become
    // the first 280 plus "…", while 280 stay whole.
    std::string start = fill_card_placeholders(
        text::trim(c.description.empty() ? c.personality : c.description), c.name, user);
    if (text::length(start) > kDescriptionPreview)
        start = text::prefix(start, kDescriptionPreview) + "…";
    description_ =
        plain_label(start.empty() ? QString("（这张卡没有角色描述）") : qs_isolated(start), content,
                    "cardDescription");
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->addWidget(description_);

    // One greeting is shown as text, several as a choice; with none, or a single empty one, no
    // greeting appears.
    const std::vector<std::string> greetings = card_greetings(c, user);
    const std::string greeting = greetings.size() == 1 ? greetings.front() : std::string();
    if (greetings.size() > 1) {
        // The card offers several openings: the user picks the one the chat starts with.
        page->addWidget(
            plain_label(QString("开场白（%1 个，选一个开始聊天）").arg(greetings.size()), content,
                        "cardSection"));
        greetings_ = new QButtonGroup(this);
        // The button id is the greeting's index in this vector, and import() passes the checked id
        // on as that index, so the buttons must keep the vector's order. Only the displayed text
        // is shortened.
        for (std::size_t i = 0; i < greetings.size(); ++i) {
            std::string shown = greetings[i];
            if (text::length(shown) > kGreetingPreview)
                shown = text::prefix(shown, kGreetingPreview) + "…";
            page->addWidget(
                greeting_choice(content, greetings_, static_cast<int>(i), qs_isolated(shown)));
            if (i == 0) greetings_->button(0)->setChecked(true);
        }
    }
    if (!greeting.empty()) {
        std::string shown = greeting;
        if (text::length(shown) > kGreetingPreview)
            shown = text::prefix(shown, kGreetingPreview) + "…";
        auto* g = plain_label("开场白：" + qs_isolated(shown), content, "cardGreeting");
        g->setWordWrap(true);
        page->addWidget(g);
    }

    if (read_.image && !decoded) {
        auto* note = plain_label("这张卡的图片无法显示，将使用默认头像。", content, "cardNotice");
        note->setWordWrap(true);
        page->addWidget(note);
    }

    // 0 means no earlier import. Otherwise updating becomes the primary button and adding a copy
    // the secondary one; import_ is set either way, so the connect below needs no check.
    existing_ = ui_.app.cards().find_imported(c);
    if (existing_ != 0) {
        auto* note = plain_label("「" + qs_isolated(c.name) +
                                     "」已经导入过。可以用这张卡更新已有的干员"
                                     "（聊天记录保留），或者另外添加一个副本。",
                                 content, "cardNotice");
        note->setWordWrap(true);
        page->addWidget(note);
        update_ = action("更新已有干员", "cardUpdateButton", "primary", content);
        connect(update_, &QPushButton::clicked, this, &CardImport::update_existing);
        page->addWidget(update_);
        import_ = action("添加副本", "cardImportButton", "secondary", content);
    } else {
        page->addWidget(plain_label("导入后会成为新的干员，并在私聊中发出这张卡的开场白。", content,
                                    "hubHint"));
        import_ = action("导入", "cardImportButton", "primary", content);
    }
    connect(import_, &QPushButton::clicked, this, &CardImport::import_as_new);
    page->addWidget(import_);
    page->addStretch(1);
}

void CardImport::import_as_new() { import(CardImportMode::New); }
void CardImport::update_existing() { import(CardImportMode::Update); }

void CardImport::import(CardImportMode mode) {
    QtImageCodec codec;
    // checkedId() is -1 when nothing is checked, and greetings_ is null for fewer than two
    // greetings; both give 0, the first greeting. A checked id of 2 is passed as 2.
    const std::size_t greeting = greetings_ && greetings_->checkedId() > 0
                                     ? static_cast<std::size_t>(greetings_->checkedId())
                                     : 0;
    const CardImportResult r = ui_.app.cards().import_card(read_, mode, codec, existing_, greeting);
    // On failure the page stays open with its choices intact, so the user can try again.
    if (!r.error.empty()) {
        show_toast(this, "导入失败：" + qs(r.error), true);
        return;
    }
    // Taken out of ui_ before close_page(), so that the push touches no member and works even if
    // closing destroys this page.
    SceneManager& scenes = ui_.scenes;
    const std::string chat_id = r.chat_id;
    close_page();
    scenes.push(ChatArgs{chat_id});
}

}  // namespace ql
