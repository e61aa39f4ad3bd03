#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace morvelin {

// The file-save dialog of the tool windows. The chooser is replaceable so that tests can answer
// it instead of facing a modal window.
class SaveDialog {
public:
    // Asks the user for a path to write, starting from `suggested`; nothing when the user
    // cancels. `filter` is a file dialog filter such as "PNG pictures (*.png)".
    using Chooser = std::function<std::optional<QString>(
        QWidget* parent, const QString& title, const QString& suggested, const QString& filter)>;

    static std::optional<QString> choose(QWidget* parent, const QString& title,
                                         const QString& suggested, const QString& filter);

    // Replaces how every save dialog asks for the path; returns the chooser it replaced.
    static Chooser setChooser(Chooser chooser);
};

// Where a save dialog first offers to write a file called `name`: beside the tile at `tilePath`,
// or in the current folder when there is none.
QString suggestedSavePath(const QString& tilePath, const QString& name);

} // namespace morvelin
