// Entry point of the desktop app.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstring>
#include <iostream>

#include "quor_version.hpp"

int main(int argc, char** argv) {
    // Answered before Qt starts, so it works without a display.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quor " << QUOR_VERSION << "\n";
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quor");
    QApplication::setOrganizationDomain("local.quor");
    QMainWindow window;
    window.setWindowTitle("Quor");
    window.setCentralWidget(new QLabel("Quor"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
