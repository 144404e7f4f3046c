/*
 * Returns a fixed table of key names and descriptions in the order of its rows. It is display text
 * and binds no keys, so a shortcut changed where it is handled must be changed here too.
 */
#include "ui/shell/shortcuts.h"

namespace ql {

std::vector<ShortcutInfo> window_shortcuts() {
    return {
        {"Ctrl+K", "快速切换：输入名字的一部分或拼音首字母，找到聊天或联系人"},
        {"Ctrl+Tab / Ctrl+Shift+Tab", "下一个 / 上一个聊天"},
        {"Alt+↓ / Alt+↑", "下一个 / 上一个聊天"},
        {"Ctrl+1 … Ctrl+4", "切换到 消息 / 通讯录 / 功能 / 设置"},
        {"Ctrl+,", "打开设置"},
        {"Ctrl+Shift+F", "搜索全部聊天、动态和便签"},
        {"Ctrl+F", "在当前聊天中查找"},
        {"↑", "输入框为空时，编辑自己的上一条消息"},
        {"Ctrl+= / Ctrl+- / Ctrl+0", "放大 / 缩小 / 恢复文字大小"},
        {"Ctrl+W", "关闭窗口（显示托盘图标时收到托盘）"},
        {"Ctrl+Q", "退出青鸾"},
        {"Esc", "关闭菜单或对话框，返回上一页"},
        {"Enter / Shift+Enter", "发送消息 / 换行"},
    };
}

}  // namespace ql
