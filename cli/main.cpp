// Entry point of quor-radozu.
#include <cstring>
#include <iostream>

#include "quor_version.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quor-radozu " << QUOR_VERSION << "\n";
        return 0;
    }
    std::cerr << "usage: quor-radozu --version\n";
    return 2;
}
