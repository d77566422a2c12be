// Entry point of quor-holder.
#include <cstring>
#include <iostream>

#include "quor_version.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quor-holder " << QUOR_VERSION << "\n";
        return 0;
    }
    std::cerr << "usage: quor-holder --version\n";
    return 2;
}
