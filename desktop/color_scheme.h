#pragma once

// The desktop's light/dark preference through the XDG desktop portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance", key "color-scheme":
// 0 no preference, 1 dark, 2 light), read at start and followed while the app runs.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

namespace ql {

class ColorSchemeWatcher final : public QObject {
    Q_OBJECT
public:
    explicit ColorSchemeWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // True for dark, false for light or no preference, nothing without a portal (or when it
    // does not know the key).
    [[nodiscard]] std::optional<bool> prefers_dark() const { return dark_; }

Q_SIGNALS:
    void changed(std::optional<bool> dark);

private Q_SLOTS:
    void on_setting_changed(const QString& name_space, const QString& key,
                            const QDBusVariant& value);

private:
    void read();

    QDBusConnection bus_;
    std::optional<bool> dark_;
};

// The preference in a portal's value: 1 is dark; anything else (0, 2, a wrong type) is not.
std::optional<bool> scheme_is_dark(const QVariant& value);

}  // namespace ql
