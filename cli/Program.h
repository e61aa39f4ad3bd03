#pragma once

namespace morvelin::cli {

// Runs morvelin-cli on its arguments: parses them, runs the command they name and gives the exit
// status. Usage errors are printed here with the usage summary (status 2); an Error that ends
// the work is thrown for main() to print (status 1).
int runProgram(int argc, char** argv);

} // namespace morvelin::cli
