#include "app/OpenDialog.h"

#include <QFileDialog>

namespace morvelin {

namespace {

std::optional<QString> fileDialog(QWidget* parent, const QString& initial) {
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

OpenDialog::OpenDialog(QWidget* parent) : parent_(parent) {}

bool OpenDialog::execute() {
    const std::optional<QString> chosen = chooser()(parent_, fileName_);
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
