#include "app/ErrorBox.h"

#include "app/Globals.h"

#include <QApplication>
#include <QMessageBox>

namespace morvelin {

namespace {

void messageBox(const QString& caption, const QString& message) {
    QMessageBox::critical(QApplication::activeWindow(), caption, message);
}

ErrorSink& sink() {
    static ErrorSink current = messageBox;
    return current;
}

} // namespace

void showError(const QString& message) {
    sink()(globals::ApplicationTitle, message);
}

ErrorSink setErrorSink(ErrorSink next) {
    ErrorSink previous = std::move(sink());
    sink() = next ? std::move(next) : ErrorSink(messageBox);
    return previous;
}

} // namespace morvelin
