#include "door/door.h"

int main(int argc, char** argv) { return run_door(argc, argv); }
