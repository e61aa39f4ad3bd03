#pragma once

#include <QStringList>

namespace morvelin {

class TForm1;

// Opens a file named on the command line or dropped on the window as "Open DAT" or "Open BMP"
// does when that file is chosen in the dialog: the same log lines, the same error box, and the
// dialog offers the path next time. A name ending in .dat is a tile, one ending in .bmp a
// picture, in any case of letters; any other file goes to the error box. A folder opens the
// World map of its tiles.
void openFile(TForm1& form, const QString& path);

// Opens each path in turn, as if chosen one after the other.
void openFiles(TForm1& form, const QStringList& paths);

} // namespace morvelin
