#include "app/OpenDialog.h"

#include <QFile>
#include <QFileDialog>

namespace morvelin {

namespace {

std::optional<ChosenPath> fileDialog(QWidget* parent, const QString& initial) {
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), initial);
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

OpenDialog::Chooser& chooser() {
    static OpenDialog::Chooser current = fileDialog;
    return current;
}

} // namespace

ChosenPath::ChosenPath(const QString& chosen)
    : text(chosen), systemName(QFile::encodeName(chosen).toStdString()) {}

ChosenPath ChosenPath::fromSystemName(std::string bytes) {
    ChosenPath path(QFile::decodeName(QByteArray::fromStdString(bytes)));
    path.systemName = std::move(bytes);
    return path;
}

OpenDialog::OpenDialog(QWidget* parent) : parent_(parent) {}

bool OpenDialog::execute() {
    const std::optional<ChosenPath> chosen = chooser()(parent_, fileName_.text);
    if (!chosen) {
        return false;
    }
    fileName_ = *chosen;
    return true;
}

OpenDialog::Chooser OpenDialog::setChooser(Chooser next) {
    Chooser previous = std::move(chooser());
    chooser() = next ? std::move(next) : Chooser(fileDialog);
    return previous;
}

} // namespace morvelin
