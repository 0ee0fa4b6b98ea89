#pragma once

#include "cloudclient/dialogs/bitmap_dialog.h"

#include <string>

namespace orvane {

// The sign-in window: asks for the application key, proves it against the
// service and stores it. Closes with Accepted (m_key holding the key) after a
// successful sign-in.
class CLumioUILoginDlg : public CBitmapDialog {
    Q_OBJECT

public:
    enum ControlId {
        kCaptionText = 1047,
        kHeading = 1048,
        kKeyLabel = 1049,
        kKeyField = 1000,
        kSignIn = 1009,
        kMinimise = 1006,
        kClose = 1008,
    };
    static constexpr int kWidth = 565;
    static constexpr int kHeight = 532;
    static constexpr int kBackgroundBitmap = 141;

    explicit CLumioUILoginDlg(QWidget* parent = nullptr);

    void OnSignIn();

    std::string m_commandLine;
    bool m_silent = false;
    std::string m_key;

protected:
    void showEvent(QShowEvent* event) override;
};

// "Orvane v" followed by the installation's Version.txt, as it stands.
std::string VersionCaption();

// Gives a window its fixed size, that of its picture (a tiling compositor
// then floats it rather than stretching the picture under controls that
// keep their places), and centres it on the screen's work area, 20 pixels
// above the middle.
void FixAndPlaceAboveMiddle(QWidget* window, int width, int height);

} // namespace orvane
