#pragma once

// The page stack above everything: every screen other than the four tab pages and the
// companion's home screen is a page created from its name, pushed with a deep copy of a data
// dictionary, and destroyed at the end of the frame in which it is popped. The back action
// (Escape) first closes the top-most layer drawn over a page (menus, dropdown lists, dialogs),
// then pops the top page while pages are open, and is let through otherwise.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/shell/scene_args.h"
#include "ui/ui_context.h"

namespace ql {

class AppContext;

class SceneManager final : public QObject {
    Q_OBJECT
public:
    // A page factory: creates the page as a child of `parent`, handing it its own copy of data.
    using Factory = std::function<QWidget*(UiContext& ui, const json& data, QWidget* parent)>;

    explicit SceneManager(AppContext& app, QObject* parent = nullptr);
    ~SceneManager() override;

    // The registry of page names.
    void register_page(const std::string& name, Factory factory);
    // A page without arguments.
    void register_page(const std::string& name,
                       std::function<QWidget*(UiContext& ui, QWidget* parent)> factory);
    // A page of an argument struct (scene_args.h): make receives the struct read from the data.
    template <class Args, class Make>
    void register_page(Make make) {
        register_page(std::string(Args::kPage),
                      [make = std::move(make)](UiContext& ui, const json& data, QWidget* parent) {
                          return make(ui, Args::from_data(data), parent);
                      });
    }
    [[nodiscard]] bool has_page(const std::string& name) const { return factories_.contains(name); }

    // Registration by the main screen.
    void set_page_container(QWidget* layer);
    void set_main_scene(QWidget* main);
    void set_velin_home(QWidget* home);
    void set_bottom_nav(QWidget* bar);
    void set_tab_pages(QWidget* tabs);

    void push_scene(const std::string& scene_path, const json& data = json::object());
    // The typed push: scenes.push(ChatArgs{id}).
    template <class Args>
    void push(const Args& args) {
        push_scene(std::string(Args::kPage), args.to_data());
    }
    void pop_scene();
    void clear_all_scenes();
    [[nodiscard]] json get_current_scene_data() const;
    // The top page's arguments, when the top page is one of Args' kind.
    template <class Args>
    [[nodiscard]] std::optional<Args> current_args() const {
        if (current_path() != Args::kPage) return std::nullopt;
        return Args::from_data(get_current_scene_data());
    }
    [[nodiscard]] std::size_t stack_size() const { return scene_stack_.size(); }
    [[nodiscard]] QWidget* current_page() const;
    [[nodiscard]] std::string current_path() const;

    void show_main_home();
    void show_velin_home();
    [[nodiscard]] bool velin_home_shown() const;

    UiContext& ui() { return ui_; }

    // The back action: closes the top layer, else pops the top page. False when it has nothing
    // to do (and the key goes on to the screens); with act false it only tells.
    bool handle_back(bool act = true);

    // Two panes (a wide window): pages open beside the tab's list, in page_area. A page opened
    // from the list starts the right pane anew instead of piling on the page shown there, and
    // the bottom page has no back button, as nothing lies behind it.
    void set_two_panes(bool on, std::function<QRect()> page_area);
    [[nodiscard]] bool two_panes() const { return two_panes_; }
    // Lays the pages out again and shows each back button where there is something to go back to.
    void relayout();
    // The chat shown by the top page ("" when the top page is not a chat), for the list's
    // highlight; open_page_changed follows every change of the top page.
    [[nodiscard]] std::string open_chat_id() const;

Q_SIGNALS:
    void open_page_changed();
    // Her home screen was shown or hidden: a wide window changes its layout.
    void velin_home_toggled(bool shown);

public:
protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> scene;
        std::string path;
        json data;
    };
    void layout_layer();
    void update_back_buttons();

    AppContext& app_;
    UiContext ui_;
    std::map<std::string, Factory> factories_;
    std::vector<Entry> scene_stack_;
    QPointer<QWidget> layer_;
    QPointer<QWidget> main_;
    QPointer<QWidget> home_;
    QPointer<QWidget> bottom_nav_;
    QPointer<QWidget> tabs_;
    bool two_panes_ = false;
    std::function<QRect()> page_area_;
    // Where the last press or key went: a page opened from the list replaces the right pane.
    bool input_in_list_ = false;
};

}  // namespace ql
