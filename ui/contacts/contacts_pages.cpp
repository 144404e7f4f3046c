/*
 * Builds two read-only text pages, each showing a packaged text file above a confirm button, and
 * registers these and two other contact pages with the scene manager. Both constructors pass their
 * body layout to fill_text_page, which reads the file, lays it out through text_card and returns
 * the button. The constructor then connects that button to its own close_page, so the helper needs
 * to know nothing about the page class.
 */
#include "ui/contacts/contacts_pages.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

#include "app/app_context.h"
#include "ui/contacts/archive_page.h"
#include "ui/contacts/card_import.h"
#include "ui/pages.h"
#include "ui/shell/scene_manager.h"
#include "ui/widgets/common.h"

namespace ql {

namespace {

// The packaged text laid out as a letter: the first line is its title, lines in 【】 open a
// section, the rest are paragraphs. Each piece is a plain label.
QWidget* text_card(const QString& text, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName("hubTextCard");
    card->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 22);
    layout->setSpacing(8);
    // The title is the first line with text in it, so leading blank lines do not use it up. The
    // text "A", "", "【B】", "C" gives a title, a heading and a body paragraph; had "【B】" come
    // first, it would be the title.
    bool first = true;
    for (const QString& raw : text.split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) continue;
        const bool heading = !first && line.startsWith("【");
        const char* kind = first ? "hubTextTitle" : heading ? "hubTextHeading" : "hubTextBody";
        first = false;
        auto* label = plain_label(line, card, kind);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (heading) layout->addSpacing(6);
        layout->addWidget(label);
    }
    return card;
}

// Scrollable text above a confirm button, in the page body.
QPushButton* fill_text_page(QVBoxLayout* body, const Assets& assets, const char* file,
                            const QString& fallback, QWidget* page) {
    const auto text = assets.read(file);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName("hubTextScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent here because setWidget below hands it to the scroll area, which then owns it.
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    // When the read yields nothing, the caller's fallback sentence goes through the same layout
    // and, being a single line, appears as the title.
    layout->addWidget(text_card(text ? QString::fromStdString(*text) : fallback, content));
    layout->addStretch(1);
    scroll->setWidget(content);
    body->addWidget(scroll, 1);

    // The bar goes into the body rather than the scrolled content, so the button stays in view
    // however long the text is.
    auto* bar = new QWidget(page);
    bar->setObjectName("hubButtonBar");
    bar->setAttribute(Qt::WA_StyledBackground, true);
    auto* bar_layout = new QVBoxLayout(bar);
    bar_layout->setContentsMargins(16, 10, 16, 14);
    auto* confirm = new QPushButton("确定", bar);
    confirm->setObjectName("confirmButton");
    confirm->setProperty("primary", true);
    confirm->setMinimumHeight(44);
    bar_layout->addWidget(confirm);
    body->addWidget(bar);
    return confirm;
}

}  // namespace

ContactsList::ContactsList(UiContext& ui, QWidget* parent) : StackPage(ui, "船员名录", parent) {
    setProperty("hubPage", "contactsList");
    auto* confirm = fill_text_page(body(), ui.app.assets(), "assets/data/contacts_list.txt",
                                   "名录暂时无法打开。", this);
    connect(confirm, &QPushButton::clicked, this, &ContactsList::close_page);
}

ContactsThanks::ContactsThanks(UiContext& ui, QWidget* parent) : StackPage(ui, "鸣谢", parent) {
    setProperty("hubPage", "contactsThanks");
    auto* confirm = fill_text_page(body(), ui.app.assets(), "assets/data/contacts_thanks.txt",
                                   "谢谢你登上青鸾号。", this);
    connect(confirm, &QPushButton::clicked, this, &ContactsThanks::close_page);
}

// Pages that need no input are registered under a name, those that need some under their argument
// type, whose value the factory passes to the constructor.
void register_contact_pages(SceneManager& scenes) {
    scenes.register_page("ContactsList", [](UiContext& ui, QWidget* parent) {
        return new ContactsList(ui, parent);
    });
    scenes.register_page("ContactsThanks", [](UiContext& ui, QWidget* parent) {
        return new ContactsThanks(ui, parent);
    });
    scenes.register_page<CardImportArgs>(
        [](UiContext& ui, const CardImportArgs& args, QWidget* parent) {
            return new CardImport(ui, args, parent);
        });
    scenes.register_page<ArchiveArgs>([](UiContext& ui, const ArchiveArgs& args, QWidget* parent) {
        return new ArchivePage(ui, args, parent);
    });
}

}  // namespace ql
