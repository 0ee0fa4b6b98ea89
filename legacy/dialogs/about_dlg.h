#pragma once

#include <QDialog>

namespace orvane {

// NorvikUI's about box: the program's icon, name, version and copyright.
class CAboutDlg final : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "About NorvikUI";
    static constexpr const char* kProductLine = "NorvikUI, Version 1.0";
    static constexpr const char* kCopyrightLine = "Copyright (C) 2026 Orvane";

    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace orvane
