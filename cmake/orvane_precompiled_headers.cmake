# The headers that most of the programs' sources include, parsed once per
# build instead of once per source (precompiled). Qt's headers alone take
# about three seconds to parse, longer than many of the sources that include
# them. Each kind is made by a target of its own and reused by every target
# that includes those headers; a user must be compiled with exactly the
# kind's flags and definitions (the same Qt modules), or the compiler warns
# that it cannot take the precompiled header.
set(ORVANE_STANDARD_HEADERS <algorithm> <chrono> <functional> <memory> <optional> <string> <vector>)

# Qt's painting without its widgets.
set(ORVANE_QT_GUI_HEADERS <QColor> <QFile> <QFont> <QImage> <QPainter> <QString> <QStringList>)
add_library(pch_qt_gui OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
target_link_libraries(pch_qt_gui PRIVATE Qt6::Gui)
target_precompile_headers(pch_qt_gui PRIVATE ${ORVANE_STANDARD_HEADERS} ${ORVANE_QT_GUI_HEADERS})

# The windows.
add_library(pch_qt_widgets OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
target_link_libraries(pch_qt_widgets PRIVATE Qt6::Widgets)
target_precompile_headers(pch_qt_widgets PRIVATE ${ORVANE_STANDARD_HEADERS} ${ORVANE_QT_GUI_HEADERS}
    <QApplication> <QDialog> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPointer> <QPushButton>
    <QTimer> <QWidget>)

# orvane_qt_pch(<target> gui|widgets): the target's sources start from the
# precompiled headers of that kind.
function(orvane_qt_pch target kind)
    target_precompile_headers(${target} REUSE_FROM pch_qt_${kind})
endfunction()
