#pragma once

#include <QObject>

namespace morvelin {

class TForm1;

// Files dropped on the window open as "Open DAT" or "Open BMP" opens them, and a folder on the
// World map (StartupFiles.h).
// They are dropped on the window as a whole; the log pane and the number box, which would take
// a file's name as text, leave files to it and keep taking text as before.
class DropTarget : public QObject {
    Q_OBJECT

public:
    explicit DropTarget(TForm1& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& form_;
    // What the filter watches, kept apart from the window: while the window is being destroyed
    // its controls still send events, and the window itself is no longer a TForm1.
    const QObject* window_;
    const QObject* logViewport_;
    const QObject* numberBox_;
};

} // namespace morvelin
