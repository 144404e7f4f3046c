#pragma once

// How a line of text is laid out, as a label draws it: whether a stretch of it reads left to
// right in the order it is stored (the same text engine QLabel and QPainter use).

#include <QFont>
#include <QString>
#include <QTextLayout>

namespace ql::test {

// True when the characters [from, to) of `text` stand left to right in their stored order
// (direction controls, which take no room, left out).
inline bool reads_in_order(const QString& text, int from, int to, const QFont& font = QFont()) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    qreal last = -1;
    for (int i = from; i < to; ++i) {
        if (text.at(i).category() == QChar::Other_Format) continue;
        const qreal x = line.cursorToX(i);
        if (x <= last) return false;
        last = x;
    }
    return true;
}

}  // namespace ql::test
