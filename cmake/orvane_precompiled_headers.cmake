# The headers that most sources include, parsed once per build instead of
# once per source (precompiled). Each kind is made by a target of its own and
# reused by every target that includes those headers; a user must be compiled
# with exactly the kind's flags and definitions (the same Qt modules), or the
# compiler warns that it cannot take the precompiled header.
#
# Only where they pay: GCC's precompiled headers are 100 to 200 MB, which the
# compiler cache reads in full for every source that uses one, on a hit as on
# a miss (about a second each). Under the cache they cost GCC more than they
# save; Clang's are a fifth of the size and halve its compile times.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CCACHE_PROGRAM)
    set(ORVANE_PRECOMPILED_HEADERS ON)
else()
    set(ORVANE_PRECOMPILED_HEADERS OFF)
endif()

set(ORVANE_STANDARD_HEADERS <algorithm> <chrono> <functional> <memory> <optional> <string> <vector>)
set(ORVANE_QT_GUI_HEADERS <QColor> <QFile> <QFont> <QImage> <QPainter> <QString> <QStringList>)
set(ORVANE_QT_WIDGETS_HEADERS <QApplication> <QDialog> <QKeyEvent> <QLabel> <QLineEdit> <QMouseEvent> <QPointer>
    <QPushButton> <QTimer> <QWidget>)

# orvane_precompiled_headers(<name> LIBS <libraries>... HEADERS <headers>...):
# a kind of precompiled headers, made with the libraries' flags and
# definitions (nothing when precompiled headers are not used).
function(orvane_precompiled_headers name)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    if(ORVANE_PRECOMPILED_HEADERS)
        add_library(${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/precompiled_headers.cpp)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
        target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
    endif()
endfunction()

# orvane_use_precompiled_headers(<target> <kind>): the target's sources start
# from the precompiled headers of that kind.
function(orvane_use_precompiled_headers target kind)
    if(ORVANE_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} REUSE_FROM ${kind})
    endif()
endfunction()

# The programs' kinds: Qt's painting without its widgets, and the windows.
orvane_precompiled_headers(pch_qt_gui LIBS Qt6::Gui HEADERS ${ORVANE_STANDARD_HEADERS} ${ORVANE_QT_GUI_HEADERS})
orvane_precompiled_headers(pch_qt_widgets LIBS Qt6::Widgets
    HEADERS ${ORVANE_STANDARD_HEADERS} ${ORVANE_QT_GUI_HEADERS} ${ORVANE_QT_WIDGETS_HEADERS})

# orvane_qt_pch(<target> gui|widgets)
function(orvane_qt_pch target kind)
    orvane_use_precompiled_headers(${target} pch_qt_${kind})
endfunction()
