#include "app/DropTarget.h"

#include "app/Form1.h"
#include "app/LogPane.h"
#include "app/StartupFiles.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace morvelin {

namespace {

// The local files a drag carries; empty when it carries anything else as well.
QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        files << url.toLocalFile();
    }
    return files;
}

} // namespace

DropTarget::DropTarget(TForm1& form)
    : QObject(&form), form_(form), window_(&form), logViewport_(form.Memo1->viewport()),
      numberBox_(form.Edit1) {
    form.setAcceptDrops(true);
    form.installEventFilter(this);
    form.Memo1->viewport()->installEventFilter(this);
    form.Edit1->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ && watched != logViewport_ && watched != numberBox_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!localFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (files.isEmpty()) {
            break;
        }
        drop->acceptProposedAction();
        // Opened once the drop has returned, so that a long load does not keep the program the
        // file came from waiting for the end of the drag.
        QTimer::singleShot(0, this, [this, files] { openFiles(form_, files); });
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace morvelin
