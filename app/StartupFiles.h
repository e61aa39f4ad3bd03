#pragma once

#include <QStringList>

#include <string>
#include <vector>

namespace morvelin {

class TForm1;

// Opens a file named on the command line or dropped on the window as "Open DAT" or "Open BMP"
// does when that file is chosen in the dialog: the same log lines, the same error box, and the
// dialog offers the path next time. A name ending in .dat is a tile, one ending in .bmp a
// picture, in any case of letters; any other file goes to the error box. A folder opens the
// World map of its tiles. The path is the name's bytes as the file system has them, which need
// not be UTF-8 text.
void openFile(TForm1& form, const std::string& path);
// The same for a name Qt holds as text, encoded as the file system encodes names.
void openFile(TForm1& form, const QString& path);

// Opens each path in turn, as if chosen one after the other.
void openFiles(TForm1& form, const std::vector<std::string>& paths);
void openFiles(TForm1& form, const QStringList& paths);

} // namespace morvelin
