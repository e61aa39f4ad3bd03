#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace morvelin {

// The log pane: whole lines appended at the end. It starts with one empty line, so lines
// appended before the first clear appear from the second line on; after a clear the next line
// is the first.
class LogPane : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogPane(QWidget* parent = nullptr);

    void appendLine(const QString& line);
    void clearLines();
    QStringList lines() const;

private:
    bool empty_ = false;
};

} // namespace morvelin
