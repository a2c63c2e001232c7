# Install rules, in components that become the Debian packages (cmake/Packaging.cmake):
# "clients" (murvel_mcp, murvel, their manual pages, the bash completion, an example host
# configuration), "server" (murvel_server, its manual page, its systemd unit, user, data folder
# and settings) and, where Qt 6 is found, "desktop" (murvel_desktop, its launcher, icon, AppStream
# metainfo and manual page); each with its documentation folder. Files that name other
# installed paths (the unit's ExecStart, the manual pages' version) are configured for the prefix,
# so a package is built with the prefix it installs to (/usr).
include(GNUInstallDirs)

# Relative to the prefix, so that /usr/local installs land where systemd also looks.
set(MURVEL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit goes, relative to the prefix")
set(MURVEL_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING "Where the sysusers.d file goes, relative to the prefix")
set(MURVEL_TMPFILES_DIR "lib/tmpfiles.d" CACHE STRING "Where the tmpfiles.d file goes, relative to the prefix")

set(murvel_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(murvel_generated ${PROJECT_BINARY_DIR}/packaging)

# `murvel_gzip(FILE)`: FILE (in the build tree) compressed beside it, FILE.gz, part of "all".
# -n leaves out the name and time stamp so that the same text always compresses to the same bytes.
function(murvel_gzip file)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${name}
    WORKING_DIRECTORY ${dir}
    DEPENDS ${file}
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY MURVEL_COMPRESSED ${file}.gz)
endfunction()

# Manual pages are installed compressed, as Debian keeps them.
function(murvel_man_page page component)
  configure_file(${murvel_packaging}/man/${page} ${murvel_generated}/man/${page} @ONLY)
  murvel_gzip(${murvel_generated}/man/${page})
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${murvel_generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# A package's documentation folder as Debian policy has it: the licence in the machine-readable
# "copyright", the changelog and the README compressed.
function(murvel_docs package component)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  set(generated ${murvel_generated}/doc/${package})
  configure_file(${PROJECT_SOURCE_DIR}/README.md ${generated}/README.md COPYONLY)
  configure_file(${murvel_packaging}/debian/changelog ${generated}/changelog COPYONLY)
  foreach(file README.md changelog)
    murvel_gzip(${generated}/${file})
    install(FILES ${generated}/${file}.gz DESTINATION ${doc} COMPONENT ${component})
  endforeach()
  install(FILES ${murvel_packaging}/debian/copyright DESTINATION ${doc} COMPONENT ${component})
endfunction()

install(TARGETS murvel_mcp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT clients)
murvel_man_page(murvel_mcp.1 clients)
if(TARGET murvel)
  install(TARGETS murvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT clients)
  murvel_man_page(murvel.1 clients)
  install(FILES ${murvel_packaging}/murvel.bash-completion RENAME murvel
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT clients)
endif()
murvel_docs(murvel clients)
install(FILES ${murvel_packaging}/examples/mcp-host.json DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/murvel/examples
        COMPONENT clients)

if(MURVEL_SERVER)
  install(TARGETS murvel_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  murvel_man_page(murvel_server.8 server)
  configure_file(${murvel_packaging}/systemd/murvel-server.service.in ${murvel_generated}/murvel-server.service @ONLY)
  install(FILES ${murvel_generated}/murvel-server.service DESTINATION ${MURVEL_SYSTEMD_UNIT_DIR} COMPONENT server)
  install(FILES ${murvel_packaging}/systemd/murvel-server.sysusers RENAME murvel-server.conf
          DESTINATION ${MURVEL_SYSUSERS_DIR} COMPONENT server)
  install(FILES ${murvel_packaging}/systemd/murvel-server.tmpfiles RENAME murvel-server.conf
          DESTINATION ${MURVEL_TMPFILES_DIR} COMPONENT server)
  # The unit reads it from the system's configuration directory (/etc under the prefix /usr).
  install(FILES ${murvel_packaging}/systemd/murvel-server.default RENAME murvel-server
          DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default COMPONENT server)
  murvel_docs(murvel-server server)
endif()

if(TARGET murvel_desktop)
  set(desktop_files ${murvel_packaging}/desktop)
  install(TARGETS murvel_desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  murvel_man_page(murvel_desktop.1 desktop)
  install(FILES ${desktop_files}/murvel-desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT desktop)
  install(FILES ${desktop_files}/murvel-desktop.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT desktop)
  install(FILES ${desktop_files}/murvel-desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT desktop)
  murvel_docs(murvel-desktop desktop)
endif()

get_property(murvel_compressed GLOBAL PROPERTY MURVEL_COMPRESSED)
add_custom_target(murvel_compressed_docs ALL DEPENDS ${murvel_compressed})
