#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace morvelin {

// A path the user chose: as the file system names it (bytes) and as text for the dialog. The
// bytes are the truth: a name that is not UTF-8 has no text form that leads back to it.
struct ChosenPath {
    // From the dialog's text, encoded as the file system encodes names.
    ChosenPath(const QString& text); // NOLINT: a dialog's answer is a chosen path as it is
    // From the bytes of a name given to the program, kept exactly.
    static ChosenPath fromSystemName(std::string bytes);

    QString text;
    std::string systemName;
};

// The window's one file-open dialog: no filter, the system's own title, and the path chosen last
// offered as the next initial file name, whichever command chose it.
class OpenDialog {
public:
    // Asks the user for a path, starting from `initial`; nothing when the user cancels.
    using Chooser =
        std::function<std::optional<ChosenPath>(QWidget* parent, const QString& initial)>;

    explicit OpenDialog(QWidget* parent);

    bool execute();
    const QString& fileName() const { return fileName_.text; }
    // The chosen file's name as the file system has it, for opening it.
    const std::string& systemName() const { return fileName_.systemName; }

    // Replaces how every dialog asks for the path; returns the chooser it replaced.
    static Chooser setChooser(Chooser chooser);

private:
    QWidget* parent_;
    ChosenPath fileName_{QString()};
};

} // namespace morvelin
