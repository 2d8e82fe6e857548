/*
 * Builds the application from the command line, initializes it, and returns its exit code.
 */
#include "app/LumivoApp.h"

int main(int argc, char** argv) {
    CLumivoApp app(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
