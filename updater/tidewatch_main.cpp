// Tidewatch: checks once per start for a newer print driver and offers it.
#include "updater/dialogs/tidewatch_app.h"

int main(int argc, char** argv) {
    return orvane::CTidewatchApp().InitInstance(argc, argv);
}
