/*
 * Runs the stack of pages that share one layer widget, and the back key. push_scene builds a page
 * through its registered factory and hides the one below, which stays alive until pop_scene
 * uncovers it. The container must be set before the first push; it and the other registered
 * widgets are held as QPointers and tested before use. An event filter on the whole application
 * sees keys before their targets and notes input that lands in the main screen, which decides
 * whether a push in two panes replaces the stack or adds to it.
 */
#include "ui/shell/scene_manager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "app/app_context.h"
#include "companion/velin_state_service.h"
#include "ui/widgets/overlays.h"
#include "ui/widgets/top_bar.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "SceneManager";
}

SceneManager::SceneManager(AppContext& app, QObject* parent)
    : QObject(parent), app_(app), ui_{app, *this} {
    qApp->installEventFilter(this);
}

SceneManager::~SceneManager() {
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (qApp) qApp->removeEventFilter(this);
}

void SceneManager::register_page(const std::string& name, Factory factory) {
    // Registering a name again replaces its factory.
    factories_[name] = std::move(factory);
}

void SceneManager::register_page(const std::string& name,
                                 std::function<QWidget*(UiContext& ui, QWidget* parent)> factory) {
    // Wrapped to the full signature, so pages with and without arguments share one map and
    // push_scene need not tell them apart.
    factories_[name] = [make = std::move(factory)](UiContext& ui, const json&, QWidget* parent) {
        return make(ui, parent);
    };
}

// The layer must not be null, as it is used at once. It starts hidden because no page is open yet.
void SceneManager::set_page_container(QWidget* layer) {
    layer_ = layer;
    layer_->hide();
    layer_->installEventFilter(this);
}
void SceneManager::set_main_scene(QWidget* main) { main_ = main; }
void SceneManager::set_velin_home(QWidget* home) { home_ = home; }
void SceneManager::set_bottom_nav(QWidget* bar) { bottom_nav_ = bar; }
void SceneManager::set_tab_pages(QWidget* tabs) { tabs_ = tabs; }

void SceneManager::layout_layer() {
    if (!layer_) return;
    if (two_panes_ && page_area_) {
        layer_->setGeometry(page_area_());
    } else if (QWidget* parent = layer_->parentWidget()) {
        layer_->setGeometry(parent->rect());
    }
    // No layout manages the pages, so each gets its geometry by hand; hidden ones are included so
    // that they have the right size when uncovered.
    for (const auto& e : scene_stack_) {
        if (e.scene) e.scene->setGeometry(layer_->rect());
    }
}

void SceneManager::set_two_panes(bool on, std::function<QRect()> page_area) {
    // Stored even when the mode stays the same, so a new callback takes effect. Nothing is moved
    // here: open pages follow at the next relayout.
    page_area_ = std::move(page_area);
    if (two_panes_ == on) return;
    two_panes_ = on;
    // One column again: the open page covers the list, as on a phone (the layer lies above it).
    if (!on) input_in_list_ = false;
    if (on && !velin_home_shown()) {
        if (tabs_) tabs_->show();
        if (bottom_nav_) bottom_nav_->show();
    }
}

void SceneManager::relayout() {
    if (!scene_stack_.empty()) layout_layer();
    update_back_buttons();
}

void SceneManager::update_back_buttons() {
    for (std::size_t i = 0; i < scene_stack_.size(); ++i) {
        QWidget* page = scene_stack_[i].scene;
        if (!page) continue;
        auto* bar = page->findChild<TopBar*>();
        if (!bar || !bar->back_button()) continue;
        QPushButton* back = bar->back_button();
        // Only a button hidden here is shown again: a page's own choice is left alone.
        if (two_panes_ && i == 0) {
            // isHidden tells an explicit hide from a button that is merely off screen because its
            // page is hidden. A button the page hid itself gets no mark and so is never shown by
            // this code.
            if (!back->property("hiddenBesideList").toBool() && !back->isHidden()) {
                back->hide();
                back->setProperty("hiddenBesideList", true);
            }
        } else if (back->property("hiddenBesideList").toBool()) {
            back->setProperty("hiddenBesideList", false);
            back->show();
        }
    }
}

std::string SceneManager::open_chat_id() const {
    const auto args = current_args<ChatArgs>();
    return args ? args->chat_id : std::string();
}

void SceneManager::push_scene(const std::string& scene_path, const json& data) {
    if (!layer_) {
        app_.runtime().log().error(kTag, "SceneManager: page_container 未创建");
        return;
    }
    auto it = factories_.find(scene_path);
    QWidget* page = nullptr;
    const json copy = data.is_object() ? data : json::object();  // the page's own deep copy
    // The page is made before the stack is touched, so an unknown name or a factory that returns
    // null leaves the open pages as they were.
    if (it != factories_.end()) page = it->second(ui_, copy, layer_);
    if (!page) {
        app_.runtime().log().error(kTag, "SceneManager: 无法加载场景文件: " + scene_path);
        return;
    }
    // With A and its editor open, a press in the list that opens B leaves only B, while opening B
    // from inside a page gives A, editor, B. No signal is sent for the cleared pages; the one at
    // the end covers the whole change.
    if (two_panes_ && input_in_list_ && !velin_home_shown()) {
        for (auto& e : scene_stack_) {
            if (e.scene) {
                e.scene->hide();
                e.scene->deleteLater();
            }
        }
        scene_stack_.clear();
    }
    if (!scene_stack_.empty() && scene_stack_.back().scene) scene_stack_.back().scene->hide();
    scene_stack_.push_back({page, scene_path, copy});
    layer_->show();
    layer_->raise();
    layout_layer();
    page->show();
    page->raise();
    // A page that put the focus somewhere of its own (the chat screen's input) keeps it.
    if (QWidget* focus = QApplication::focusWidget(); !focus || !page->isAncestorOf(focus))
        page->setFocus();
    // Must follow the change of the stack, since a page's index decides whether its back button
    // shows.
    update_back_buttons();
    app_.runtime().log().info(
        kTag, "SceneManager: push_scene 成功，当前栈大小：" + std::to_string(scene_stack_.size()));
    Q_EMIT open_page_changed();
}

void SceneManager::pop_scene() {
    if (scene_stack_.empty()) return;
    Entry top = std::move(scene_stack_.back());
    // Taken off before the signal, so slots that ask for the current page or chat already get the
    // new top.
    scene_stack_.pop_back();
    if (top.scene) {
        top.scene->hide();
        // Deferred, because a pop may come from a button on this very page, whose handler is still
        // running.
        top.scene->deleteLater();  // destroyed at the end of the frame
    }
    app_.runtime().log().info(
        kTag, "SceneManager: pop_scene 成功，当前栈大小：" + std::to_string(scene_stack_.size()));
    Q_EMIT open_page_changed();
    if (!scene_stack_.empty()) {
        if (QWidget* page = scene_stack_.back().scene) {
            page->show();
            page->raise();
            page->setFocus();  // to its focus proxy, where a page has one
        }
        return;
    }
    if (layer_) layer_->hide();
    // The home screen still covers the tabs, so they stay hidden and only the focus moves.
    if (velin_home_shown()) {
        home_->setFocus();  // to her input
        return;
    }
    if (tabs_) tabs_->show();
    if (bottom_nav_) bottom_nav_->show();
}

// Unlike pop_scene, this neither shows the tabs and navigation bar nor moves the focus; it leaves
// the screen beneath as it is.
void SceneManager::clear_all_scenes() {
    if (scene_stack_.empty()) return;
    for (auto& e : scene_stack_) {
        if (e.scene) {
            e.scene->hide();
            e.scene->deleteLater();
        }
    }
    scene_stack_.clear();
    if (layer_) layer_->hide();
    app_.runtime().log().info(kTag, "SceneManager: 已清空所有二级页面");
    Q_EMIT open_page_changed();
}

json SceneManager::get_current_scene_data() const {
    if (scene_stack_.empty()) return json::object();
    return scene_stack_.back().data;
}

QWidget* SceneManager::current_page() const {
    return scene_stack_.empty() ? nullptr : scene_stack_.back().scene.data();
}

std::string SceneManager::current_path() const {
    return scene_stack_.empty() ? std::string() : scene_stack_.back().path;
}

// isVisible also requires every ancestor to be shown, so this is false while the window itself is
// hidden.
bool SceneManager::velin_home_shown() const { return home_ && home_->isVisible(); }

void SceneManager::show_main_home() {
    // Read before the hide, so that the signal goes out only on a real change, while the
    // face-to-face state is set on each call.
    const bool was_shown = velin_home_shown();
    if (home_) home_->hide();
    app_.velin().set_face_to_face(false);
    if (main_) main_->show();
    if (tabs_) tabs_->show();
    if (bottom_nav_) bottom_nav_->show();
    if (was_shown) Q_EMIT velin_home_toggled(false);
}

void SceneManager::show_velin_home() {
    const bool was_shown = velin_home_shown();
    if (tabs_) tabs_->hide();
    if (bottom_nav_) bottom_nav_->hide();
    if (home_) {
        home_->show();
        home_->raise();
    }
    // Raising the home screen put it above the layer, so open pages have to be brought back on
    // top.
    if (layer_ && !scene_stack_.empty()) layer_->raise();
    app_.velin().set_face_to_face(true);
    if (!was_shown) Q_EMIT velin_home_toggled(true);
}

bool SceneManager::handle_back(bool act) {
    // Qt's own popups and modal windows close themselves on Escape.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    QWidget* root = layer_ ? layer_->window() : nullptr;
    if (Dismissable* layer = top_layer(root)) {
        if (act) layer->dismiss();
        return true;
    }
    if (scene_stack_.empty()) return false;
    if (act) pop_scene();
    return true;
}

bool SceneManager::eventFilter(QObject* watched, QEvent* event) {
    if (two_panes_ && main_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
         event->type() == QEvent::KeyPress)) {
        // A key event may first be seen on an object other than the focused widget, so the focus
        // decides where it belongs. For the mouse, a watched object that is not a widget gives
        // null and is passed over.
        QWidget* target = event->type() == QEvent::KeyPress ? QApplication::focusWidget()
                                                            : qobject_cast<QWidget*>(watched);
        // Only for what this press or key does at once: a page opened later is not the list's.
        if (target && main_->isAncestorOf(target) && !input_in_list_) {
            input_in_list_ = true;
            // A zero timer fires once control is back in the event loop, after the handlers of
            // this event have run. Releases count as well as presses because a button emits
            // clicked on release.
            QTimer::singleShot(0, this, [this] { input_in_list_ = false; });
        }
    }
    if (watched == layer_ && event->type() == QEvent::Resize) {
        for (const auto& e : scene_stack_) {
            if (e.scene) e.scene->setGeometry(layer_->rect());
        }
    }
    // The back action, seen before any screen: it closes the top-most layer drawn over a page
    // (a menu, a dropdown list, a dialog), and only when none is open the top page.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) {
            // Qt sends ShortcutOverride ahead of KeyPress, and accepting it makes the key arrive
            // as an ordinary press instead of triggering a shortcut. That first event therefore
            // only asks, with act false; acting on both would close two things for one key.
            if (handle_back(event->type() == QEvent::KeyPress)) {
                event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ql
