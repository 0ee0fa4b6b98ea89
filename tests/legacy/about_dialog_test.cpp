// NorvikUI's about box on Qt's offscreen platform, as a screen reader
// hears it.

#include "controls/control_table.h"
#include "legacy/dialogs/about_dlg.h"
#include "tests/gui/gui_test_support.h"

#include <QAccessible>
#include <QLabel>
#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AboutBox, EachControlHasANameForScreenReaders) {
    struct SpokenCase {
        int id;
        QAccessible::Role role;
        const char* name;
    };
    const SpokenCase cases[] = {
        {2001, QAccessible::Graphic, "NorvikUI icon"},
        {2002, QAccessible::StaticText, "NorvikUI, Version 1.0"},
        {2003, QAccessible::StaticText, "Copyright (C) 2026 Orvane"},
        {2004, QAccessible::Button, "OK"},
    };
    CAboutDlg about;
    about.show();
    for (const auto& c : cases) {
        // The assertions below run from the same source lines for every case, so the trace puts
        // the control's name into the failure message.
        SCOPED_TRACE(c.name);
        const auto spoken = test::SpokenAs(&about, c.id);
        // An id with no spoken control gives an empty result. The fatal check ends the test there,
        // before the dereferences below.
        ASSERT_TRUE(spoken.has_value());
        EXPECT_EQ(spoken->name, c.name);
        EXPECT_EQ(spoken->role, c.role);
    }
    // Role and name would also pass for a label without a picture, so the pixmap is checked
    // separately.
    EXPECT_FALSE(FindControl<QLabel>(&about, 2001)->pixmap().isNull()) << "the icon shows";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&about)->text(QAccessible::Name).toStdString(),
              "About NorvikUI");
}

} // namespace
} // namespace orvane
