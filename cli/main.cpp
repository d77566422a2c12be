// Entry point of quor-radozu, the command-line client of the supervisor daemon.
#include "cli/cli.hpp"

int main(int argc, char** argv) {
    return quor_cli::main(argc, argv);
}
