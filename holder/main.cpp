// Entry point of quor-holder: holds one agent session (see holder/launch.hpp).
#include <cstring>
#include <iostream>

#include "holder/launch.hpp"
#include "quor_version.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quor-holder " << QUOR_VERSION << "\n";
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << quor_holder::kUsage;
        return 0;
    }
    auto gate = quor_holder::default_managed_gate();
    return quor_holder::holder_main(argc, argv, *gate);
}
