// nimbral-controls: the quick controls for a desktop panel. Each command reads or changes
// one thing through the running Nimbral app over the local bridge and prints one line per
// value, the way a panel's custom module expects it.
#include "controls/host/controls_host.h"

int main(int argc, char** argv) {
    return nimbral::ControlsHost::run(argc, argv);
}
