#pragma once

// The picture of a message in its row: a box of the picture's proportions reserved at once, the
// thumbnail decoded on the worker (kept in a small cache, so scrolling back shows it at once),
// and a click on it opens the picture in the viewer. Only files inside the media folder are
// ever opened.

#include <QSize>

#include "store/records.h"
#include "ui/ui_context.h"

namespace ql {

class MessageRow;

// The box a picture of this size takes in the list: at most 200 × 220, at least 72 on a side.
QSize picture_box_for(QSize picture);

// Fills the row with the message's picture; false (the row left as it is) when the message
// names none the media folder holds.
bool attach_picture(UiContext& ui, MessageRow* row, const Message& message);

// Drops the decoded thumbnails (tests; a cleared chat).
void forget_thumbnails();

}  // namespace ql
