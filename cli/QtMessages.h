#pragma once

// Qt's own warnings about a picture it read ("QImage::setColor: Index out of bound") are held
// back: a run that succeeds prints nothing but its output, and one that fails shows them after
// its own message.

#include <ostream>

namespace morvelin::cli {

// Makes Qt hand its messages to the program instead of printing them; called once, first thing.
void holdQtMessages();

// Writes the messages held so far, one a line.
void printHeldQtMessages(std::ostream& out);

} // namespace morvelin::cli
