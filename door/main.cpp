#include <string_view>

#include "door/door.h"
#include "platform/console/attach_client.h"

// `zandrel --attach PATH [--take-over]` is the sysop's client of a running
// door's console; anything else runs the door (which takes a wrong command
// line, "--attach" without its path too, through its usage path).
int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--attach") {
        bool take_over = argc == 4 && std::string_view(argv[3]) == "--take-over";
        if (argc == 3 || take_over) return platform::attach_client(argv[2], take_over);
    }
    return run_door(argc, argv);
}
