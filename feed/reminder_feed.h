#pragma once

// The feed's reminders as the feature page sees them: the unread ones and a notification when
// they change. The social feed is not built yet, so this source has no reminders; the feed
// service will take its place.

#include "core/json.h"
#include "core/signal.h"

namespace ql {

class ReminderFeed {
public:
    virtual ~ReminderFeed() = default;
    // The unread reminders (a list; its length is the badge's number).
    [[nodiscard]] virtual json get_unread_reminders() const { return json::array(); }
    Signal<> reminders_updated;
};

}  // namespace ql
