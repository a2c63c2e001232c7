// murvel_server: the self-hosted Murvel service. Wiring only; see cli/ServerCommand.h.
#include "server/cli/ServerCommand.h"

int main(int argc, char** argv) { return murvel::server::runServerCommand(argc, argv); }
