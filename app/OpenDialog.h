#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace morvelin {

// The window's one file-open dialog: no filter, the system's own title, and the path chosen last
// offered as the next initial file name, whichever command chose it.
class OpenDialog {
public:
    // Asks the user for a path, starting from `initial`; nothing when the user cancels.
    using Chooser = std::function<std::optional<QString>(QWidget* parent, const QString& initial)>;

    explicit OpenDialog(QWidget* parent);

    bool execute();
    const QString& fileName() const { return fileName_; }

    // Replaces how every dialog asks for the path; returns the chooser it replaced.
    static Chooser setChooser(Chooser chooser);

private:
    QWidget* parent_;
    QString fileName_;
};

} // namespace morvelin
