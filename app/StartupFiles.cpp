#include "app/StartupFiles.h"

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/OpenDialog.h"
#include "app/ToolWindows.h"
#include "app/ViewerExtras.h"
#include "base/Error.h"

#include <QFile>
#include <QFileInfo>

namespace morvelin {

namespace {

// Runs an open command with its dialog answering `path` at once, so that the command does
// exactly what it does when the user picks that file, the dialog's memory of the path included.
void runWithChosen(TForm1& form, void (TForm1::*command)(), const QString& path) {
    OpenDialog::Chooser previous = OpenDialog::setChooser(
        [path](QWidget*, const QString&) -> std::optional<QString> { return path; });
    struct Restore {
        OpenDialog::Chooser& chooser;
        ~Restore() { OpenDialog::setChooser(std::move(chooser)); }
    } restore{previous};
    (form.*command)();
}

} // namespace

void openFile(TForm1& form, const QString& name) {
    // The dialog hands over whole paths; a name relative to the current folder becomes one.
    const QFileInfo file(name);
    const QString path = file.absoluteFilePath();
    const QString suffix = file.suffix().toLower();
    // A folder is a world: its tiles on the World map, each opened from there as here.
    if (file.isDir()) {
        if (const auto* extras =
                form.findChild<ViewerExtras*>(QString(), Qt::FindDirectChildrenOnly)) {
            extras->tools().openWorldMap(path,
                                         [&form](const QString& tile) { openFile(form, tile); });
        } else {
            showError(QString::fromStdString(
                cannot("open", QFile::encodeName(path).toStdString(),
                       "folders open on the World map, which this window has not")
                    .what()));
        }
        return;
    }
    if (suffix == QLatin1String("dat")) {
        runWithChosen(form, &TForm1::Button1Click, path);
    } else if (suffix == QLatin1String("bmp")) {
        runWithChosen(form, &TForm1::Button3Click, path);
    } else {
        showError(QString::fromStdString(
            cannot("open", QFile::encodeName(path).toStdString(),
                   "only DAT tiles (.dat) and BMP pictures (.bmp) can be opened")
                .what()));
    }
}

void openFiles(TForm1& form, const QStringList& paths) {
    for (const QString& path : paths) {
        openFile(form, path);
    }
}

} // namespace morvelin
