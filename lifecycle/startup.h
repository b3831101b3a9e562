// Start-up of the door after the modules' initialisation.
#pragma once

void door_startup();

// --help and --version: answered on standard output before the modules
// start (no terminal taken, no file read or written), ending the program
// with exit code 0; any other command line returns.
void answer_help_or_version(int argc, const char* const* argv);
