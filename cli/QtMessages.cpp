/*
 * Collects Qt's messages in one list that lasts for the whole process instead of letting Qt print
 * them. holdQtMessages installs the handler that appends each message's text, and
 * printHeldQtMessages later writes the list out in the order the messages arrived.
 */
#include "cli/QtMessages.h"

#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

namespace morvelin::cli {

namespace {

std::vector<std::string>& heldMessages() {
    static std::vector<std::string> messages;
    return messages;
}

void holdMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    heldMessages().push_back(message.toStdString());
}

} // namespace

void holdQtMessages() {
    qInstallMessageHandler(holdMessage);
}

void printHeldQtMessages(std::ostream& out) {
    for (const std::string& message : heldMessages()) {
        out << message << "\n";
    }
}

} // namespace morvelin::cli
