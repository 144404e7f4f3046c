#pragma once

class QDBusConnection;

namespace ql {

// Whether an XDG desktop portal answers on this bus (the desktop's own file dialog comes
// through it).
bool portal_runs(QDBusConnection& bus);

// Before the application exists: asks Qt for its portal platform theme when the user chose no
// theme and a portal runs on the session bus. With none running that theme would offer a file
// dialog that never opens, so it is not chosen then.
void prefer_portal_dialogs();

}  // namespace ql
