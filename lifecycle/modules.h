// The modules' start.
#pragma once

// Runs every module's initialisation in the order of the main program and
// connects the layers (the reports of the layers below io, the checks between
// keys); tests call it again for a clean state.
void init_modules(int argc, const char* const* argv);
