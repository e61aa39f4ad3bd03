#include "app/StartupFiles.h"

#include "app/ErrorBox.h"
#include "app/Form1.h"
#include "app/OpenDialog.h"
#include "app/ToolWindows.h"
#include "app/ViewerExtras.h"
#include "base/Error.h"

#include <QFile>

#include <filesystem>

namespace morvelin {

namespace {

// Runs an open command with its dialog answering `path` at once, so that the command does
// exactly what it does when the user picks that file, the dialog's memory of the path included.
void runWithChosen(TForm1& form, void (TForm1::*command)(), const std::string& path) {
    OpenDialog::Chooser previous =
        OpenDialog::setChooser([path](QWidget*, const QString&) -> std::optional<ChosenPath> {
            return ChosenPath::fromSystemName(path);
        });
    struct Restore {
        OpenDialog::Chooser& chooser;
        ~Restore() { OpenDialog::setChooser(std::move(chooser)); }
    } restore{previous};
    (form.*command)();
}

// The path made whole from the current folder, its "." and ".." steps and a trailing slash
// taken out, as the dialog would hand it over. Worked on as bytes: a name need not be text.
std::string absolutePath(const std::string& name) {
    std::error_code ignored;
    std::string path = std::filesystem::absolute(name, ignored).lexically_normal().string();
    if (path.empty()) {
        return name;
    }
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The letters after the name's last dot, in lower case; none when the name has no dot.
std::string suffix(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string letters = path.substr(dot + 1);
    for (char& c : letters) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return letters;
}

} // namespace

void openFile(TForm1& form, const std::string& name) {
    const std::string path = absolutePath(name);
    // A folder is a world: its tiles on the World map, each opened from there as here.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        if (const auto* extras =
                form.findChild<ViewerExtras*>(QString(), Qt::FindDirectChildrenOnly)) {
            extras->tools().openWorldMap(
                path, [&form](const std::string& tile) { openFile(form, tile); });
        } else {
            showError(QString::fromStdString(
                cannot("open", path, "folders open on the World map, which this window has not")
                    .what()));
        }
        return;
    }
    const std::string letters = suffix(path);
    if (letters == "dat") {
        runWithChosen(form, &TForm1::Button1Click, path);
    } else if (letters == "bmp") {
        runWithChosen(form, &TForm1::Button3Click, path);
    } else {
        showError(QString::fromStdString(
            cannot("open", path, "only DAT tiles (.dat) and BMP pictures (.bmp) can be opened")
                .what()));
    }
}

void openFile(TForm1& form, const QString& path) {
    openFile(form, QFile::encodeName(path).toStdString());
}

void openFiles(TForm1& form, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        openFile(form, path);
    }
}

void openFiles(TForm1& form, const QStringList& paths) {
    for (const QString& path : paths) {
        openFile(form, path);
    }
}

} // namespace morvelin
