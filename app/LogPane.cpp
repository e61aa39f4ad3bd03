#include "app/LogPane.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace morvelin {

LogPane::LogPane(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void LogPane::appendLine(const QString& line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // An empty document still has one block; it only counts as a line until the first clear.
    if (!empty_) {
        cursor.insertBlock();
    }
    cursor.insertText(line);
    empty_ = false;
}

void LogPane::clearLines() {
    clear();
    empty_ = true;
}

QStringList LogPane::lines() const {
    QStringList result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        result << block.text();
    }
    return result;
}

} // namespace morvelin
