// NorvikUI: the fax front-end that gathers every print job of a session.
#include "legacy/dialogs/norvikui_app.h"

int main(int argc, char** argv) {
    return orvane::CNorvikUIApp().InitInstance(argc, argv);
}
