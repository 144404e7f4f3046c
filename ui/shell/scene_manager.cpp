#include "ui/shell/scene_manager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>

#include "app/app_context.h"
#include "companion/velin_state_service.h"
#include "ui/widgets/overlays.h"

namespace ql {

namespace {
constexpr std::string_view kTag = "SceneManager";
}

SceneManager::SceneManager(AppContext& app, QObject* parent)
    : QObject(parent), app_(app), ui_{app, *this} {
    qApp->installEventFilter(this);
}

SceneManager::~SceneManager() {
    if (qApp) qApp->removeEventFilter(this);
}

void SceneManager::register_page(const std::string& name, Factory factory) {
    factories_[name] = std::move(factory);
}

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
    if (QWidget* parent = layer_->parentWidget()) layer_->setGeometry(parent->rect());
    for (const auto& e : scene_stack_) {
        if (e.scene) e.scene->setGeometry(layer_->rect());
    }
}

void SceneManager::push_scene(const std::string& scene_path, const json& data) {
    if (!layer_) {
        app_.runtime().log().error(kTag, "SceneManager: page_container 未创建");
        return;
    }
    auto it = factories_.find(scene_path);
    QWidget* page = nullptr;
    const json copy = data.is_object() ? data : json::object();  // the page's own deep copy
    if (it != factories_.end()) page = it->second(ui_, copy, layer_);
    if (!page) {
        app_.runtime().log().error(kTag, "SceneManager: 无法加载场景文件: " + scene_path);
        return;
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
    app_.runtime().log().info(
        kTag, "SceneManager: push_scene 成功，当前栈大小：" + std::to_string(scene_stack_.size()));
}

void SceneManager::pop_scene() {
    if (scene_stack_.empty()) return;
    Entry top = std::move(scene_stack_.back());
    scene_stack_.pop_back();
    if (top.scene) {
        top.scene->hide();
        top.scene->deleteLater();  // destroyed at the end of the frame
    }
    app_.runtime().log().info(
        kTag, "SceneManager: pop_scene 成功，当前栈大小：" + std::to_string(scene_stack_.size()));
    if (!scene_stack_.empty()) {
        if (QWidget* page = scene_stack_.back().scene) {
            page->show();
            page->raise();
            page->setFocus();  // to its focus proxy, where a page has one
        }
        return;
    }
    if (layer_) layer_->hide();
    if (velin_home_shown()) {
        home_->setFocus();  // to her input
        return;
    }
    if (tabs_) tabs_->show();
    if (bottom_nav_) bottom_nav_->show();
}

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

bool SceneManager::velin_home_shown() const { return home_ && home_->isVisible(); }

void SceneManager::show_main_home() {
    if (home_) home_->hide();
    app_.velin().set_face_to_face(false);
    if (main_) main_->show();
    if (tabs_) tabs_->show();
    if (bottom_nav_) bottom_nav_->show();
}

void SceneManager::show_velin_home() {
    if (tabs_) tabs_->hide();
    if (bottom_nav_) bottom_nav_->hide();
    if (home_) {
        home_->show();
        home_->raise();
    }
    if (layer_ && !scene_stack_.empty()) layer_->raise();
    app_.velin().set_face_to_face(true);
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
            if (handle_back(event->type() == QEvent::KeyPress)) {
                event->accept();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ql
