# What `cmake --install build [--prefix P]` lays out; a Debian package is
# made from the same rules with DESTDIR and the prefix /usr.
#
#   P/lib/orvane/            the programs with their companion files, as the
#                            build's bin/ holds them (each finds Version.txt,
#                            Xtra/PD/gs and Files/ beside itself)
#   P/bin/                   links to the programs, and orvane-printers
#   ORVANE_CUPS_BACKEND_DIR  the CUPS backend, root's with mode 0700 so that
#                            CUPS runs it as root: CUPS's own folder
#                            (cups-config --serverbin), whatever P is
#   P/share/orvane/ppd/      the queue descriptions orvane-printers uses
#   P/share/applications/    the LumioUI and NorvikUI launchers
#   P/share/icons/hicolor/   their icons, drawn by the artwork tool
#   ORVANE_AUTOSTART_DIR     the session agent, Tidewatch and the fax service
#   ORVANE_SYSTEMD_USER_DIR  the fax service's and the print agent's user units
#                            (P/lib/systemd/user)
#   P/share/bash-completion/completions/
#                            bash completion of lumioui and norvik-faxd
# Paths inside the launchers are fixed when the build is configured: choose
# the prefix with -DCMAKE_INSTALL_PREFIX (./run install does), not with
# `cmake --install --prefix`.
#   ORVANE_NORVIK_INSTALL_HOME       NorvikUI's cover design and tool links, which
#                                    each user's own base folder links to
include(GNUInstallDirs)

set(ORVANE_AUTOSTART_DIR "/etc/xdg/autostart" CACHE PATH "Where desktop sessions look for autostart entries")
set(ORVANE_SYSTEMD_USER_DIR "${CMAKE_INSTALL_PREFIX}/lib/systemd/user" CACHE PATH "Where systemd looks for user units")
set(ORVANE_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/orvane)
set(ORVANE_BIN ${CMAKE_INSTALL_FULL_BINDIR})

# norvik-preview-render is NorvikUI's helper, found beside it; nobody starts
# it by hand, so it has no link in bin/.
install(TARGETS lumioui norvikui norvik_preview_render tidewatch orvane_print_agent norvik_faxd
        DESTINATION ${ORVANE_PROGRAM_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/lumioui/Version.txt DESTINATION ${ORVANE_PROGRAM_DIR})
# The working folder of LumioUI's print jobs: every user makes files there,
# each readable by its maker only; the sticky bit keeps users' files apart
# as in /tmp. A package keeps /usr read-only: there Files/ links to
# ORVANE_PRINT_JOB_FOLDER, which the package's scripts make.
set(ORVANE_PRINT_JOB_FOLDER "" CACHE PATH "Where Files/ links to (empty: Files/ is a folder beside the programs)")
if(ORVANE_PRINT_JOB_FOLDER)
    set(_orvane_make_files "file(CREATE_LINK \"${ORVANE_PRINT_JOB_FOLDER}\" \"\${programs}/Files\" SYMBOLIC)")
else()
    set(_orvane_make_files "file(MAKE_DIRECTORY \"\${programs}/Files\")
    execute_process(COMMAND chmod 1777 \"\${programs}/Files\")")
endif()
install(CODE "
    set(programs \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_LIBDIR}/orvane\")
    ${_orvane_make_files}
    file(MAKE_DIRECTORY \"\${programs}/Xtra/PD\")
    file(CREATE_LINK ${GHOSTSCRIPT_PROGRAM} \"\${programs}/Xtra/PD/gs\" SYMBOLIC)
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}\")
    foreach(program lumioui norvikui tidewatch orvane-print-agent norvik-faxd)
        file(CREATE_LINK ../${CMAKE_INSTALL_LIBDIR}/orvane/\${program}
             \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/\${program}\" SYMBOLIC)
    endforeach()
")
install(PROGRAMS ${ORVANE_INSTALL_DIR}/orvane-printers DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS orvane_backend DESTINATION ${ORVANE_CUPS_BACKEND_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
install(FILES ${CMAKE_SOURCE_DIR}/printing/ppd/orvane.ppd ${CMAKE_SOURCE_DIR}/printing/ppd/norvik.ppd
        DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/ppd)

foreach(entry orvane-lumioui norvik-norvikui orvane-print-agent orvane-tidewatch norvik-faxd)
    configure_file(${CMAKE_SOURCE_DIR}/printing/desktop/${entry}.desktop.in
                   ${CMAKE_BINARY_DIR}/desktop/${entry}.desktop @ONLY)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/desktop/orvane-lumioui.desktop ${CMAKE_BINARY_DIR}/desktop/norvik-norvikui.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/orvane-print-agent.desktop
              ${CMAKE_BINARY_DIR}/desktop/orvane-tidewatch.desktop
              ${CMAKE_BINARY_DIR}/desktop/norvik-faxd.desktop
        DESTINATION ${ORVANE_AUTOSTART_DIR})

# NorvikUI's fax service as a systemd user unit, enabled for every user (as
# `systemctl --global enable` would); sessions without systemd start it from
# the autostart entry above. One service per user runs: a second one ends.
configure_file(${CMAKE_SOURCE_DIR}/faxservice/norvik-faxd.service.in ${CMAKE_BINARY_DIR}/systemd/norvik-faxd.service
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/systemd/norvik-faxd.service DESTINATION ${ORVANE_SYSTEMD_USER_DIR})
# The print agent's user unit, bound to the graphical session, for sessions
# where XDG autostart does not run; its autostart entry skips systemd
# sessions, and the agent's lock ends a second one wherever both start.
configure_file(${CMAKE_SOURCE_DIR}/printing/desktop/orvane-print-agent.service.in
               ${CMAKE_BINARY_DIR}/systemd/orvane-print-agent.service @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/systemd/orvane-print-agent.service DESTINATION ${ORVANE_SYSTEMD_USER_DIR})
# A package enables them with its own tools instead (dh_installsystemduser,
# which enables every user unit the package installs).
option(ORVANE_ENABLE_USER_UNIT "Enable the user units for every user by links beside them" ON)
if(ORVANE_ENABLE_USER_UNIT)
    install(CODE "
        set(wants \"\$ENV{DESTDIR}${ORVANE_SYSTEMD_USER_DIR}/default.target.wants\")
        file(MAKE_DIRECTORY \"\${wants}\")
        file(CREATE_LINK ../norvik-faxd.service \"\${wants}/norvik-faxd.service\" SYMBOLIC)
        set(graphical \"\$ENV{DESTDIR}${ORVANE_SYSTEMD_USER_DIR}/graphical-session.target.wants\")
        file(MAKE_DIRECTORY \"\${graphical}\")
        file(CREATE_LINK ../orvane-print-agent.service \"\${graphical}/orvane-print-agent.service\" SYMBOLIC)
    ")
endif()

# bash-completion loads a command's completion from this folder below its
# data folders (P/share is one of them) the first time the command is
# completed.
install(FILES ${CMAKE_SOURCE_DIR}/docs/completion/lumioui ${CMAKE_SOURCE_DIR}/docs/completion/norvik-faxd
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The icons: each program's own, at the two sizes the artwork draws.
foreach(icon "lumioui;orvane-lumioui" "norvikui;norvik-norvikui" "tidewatch;orvane-tidewatch")
    list(GET icon 0 set)
    list(GET icon 1 name)
    install(FILES ${CMAKE_BINARY_DIR}/resources/${set}/ICON/128.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME ${name}.png)
    install(FILES ${CMAKE_BINARY_DIR}/resources/${set}/ICON/128@2x.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps RENAME ${name}.png)
endforeach()

install(FILES ${CMAKE_BINARY_DIR}/norvik/Xtra/cvpage.pdf DESTINATION ${ORVANE_NORVIK_INSTALL_HOME}/Xtra)
install(CODE "
    set(tools \"\$ENV{DESTDIR}${ORVANE_NORVIK_INSTALL_HOME}/Xtra/PD\")
    file(MAKE_DIRECTORY \"\${tools}\")
    file(CREATE_LINK ${GHOSTSCRIPT_PROGRAM} \"\${tools}/gs\" SYMBOLIC)
    file(CREATE_LINK ${PDFTK_PROGRAM} \"\${tools}/stamptk\" SYMBOLIC)
")

# Everything the rules above install, and nothing more (no tests, benchmarks
# or walkthroughs): what a package build builds.
add_custom_target(installed_programs)
add_dependencies(installed_programs lumioui norvikui norvik_preview_render tidewatch orvane_print_agent norvik_faxd
    orvane_backend install_folder norvik_base_folder)
