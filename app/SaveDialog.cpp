/*
 * Routes every save request through one replaceable chooser, which by default runs the system save
 * dialog, and suggests a starting path beside the tile.
 */
#include "app/SaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace morvelin {

namespace {

std::optional<QString> fileDialog(QWidget* parent, const QString& title, const QString& suggested,
                                  const QString& filter) {
    const QString chosen = QFileDialog::getSaveFileName(parent, title, suggested, filter);
    // An empty name from the dialog means the user cancelled, which callers get as nothing.
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen;
}

SaveDialog::Chooser& chooser() {
    // A function-local static, set to the real dialog on first use and shared by every call to
    // choose.
    static SaveDialog::Chooser current = fileDialog;
    return current;
}

} // namespace

std::optional<QString> SaveDialog::choose(QWidget* parent, const QString& title,
                                          const QString& suggested, const QString& filter) {
    return chooser()(parent, title, suggested, filter);
}

SaveDialog::Chooser SaveDialog::setChooser(Chooser next) {
    Chooser previous = std::move(chooser());
    // An empty chooser brings back the real dialog; the chooser it replaced is returned so that a
    // caller can put it back.
    chooser() = next ? std::move(next) : Chooser(fileDialog);
    return previous;
}

QString suggestedSavePath(const QString& tilePath, const QString& name) {
    if (tilePath.isEmpty()) {
        return name;
    }
    return QFileInfo(tilePath).dir().filePath(name);
}

} // namespace morvelin
