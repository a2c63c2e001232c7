# Install rules, in two components that become the two Debian packages (cmake/Packaging.cmake):
# "clients" (murvel_mcp, murvel, their manual pages, the bash completion) and "server"
# (murvel_server, its manual page, its systemd unit, user and settings). Files that name other
# installed paths (the unit's ExecStart, the manual pages' version) are configured for the prefix,
# so a package is built with the prefix it installs to (/usr).
include(GNUInstallDirs)

# Relative to the prefix, so that /usr/local installs land where systemd also looks.
set(MURVEL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit goes, relative to the prefix")
set(MURVEL_SYSUSERS_DIR "lib/sysusers.d" CACHE STRING "Where the sysusers.d file goes, relative to the prefix")

set(murvel_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(murvel_generated ${PROJECT_BINARY_DIR}/packaging)

# Manual pages are installed compressed, as Debian keeps them; -n leaves out the time stamp so
# that the same page always compresses to the same bytes.
function(murvel_man_page page component)
  configure_file(${murvel_packaging}/man/${page} ${murvel_generated}/man/${page} @ONLY)
  add_custom_command(OUTPUT ${murvel_generated}/man/${page}.gz
    COMMAND gzip -9nkf ${page}
    WORKING_DIRECTORY ${murvel_generated}/man
    DEPENDS ${murvel_generated}/man/${page}
    VERBATIM)
  string(REGEX MATCH "[0-9]$" section ${page})
  install(FILES ${murvel_generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
  set_property(GLOBAL APPEND PROPERTY MURVEL_MAN_PAGES ${murvel_generated}/man/${page}.gz)
endfunction()

function(murvel_docs package component)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endif()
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

if(MURVEL_SERVER)
  install(TARGETS murvel_server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  murvel_man_page(murvel_server.8 server)
  configure_file(${murvel_packaging}/systemd/murvel-server.service.in ${murvel_generated}/murvel-server.service @ONLY)
  install(FILES ${murvel_generated}/murvel-server.service DESTINATION ${MURVEL_SYSTEMD_UNIT_DIR} COMPONENT server)
  install(FILES ${murvel_packaging}/systemd/murvel-server.sysusers RENAME murvel-server.conf
          DESTINATION ${MURVEL_SYSUSERS_DIR} COMPONENT server)
  # The unit reads it from the system's configuration directory (/etc under the prefix /usr).
  install(FILES ${murvel_packaging}/systemd/murvel-server.default RENAME murvel-server
          DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default COMPONENT server)
  murvel_docs(murvel-server server)
endif()

get_property(murvel_man_pages GLOBAL PROPERTY MURVEL_MAN_PAGES)
add_custom_target(murvel_man_pages ALL DEPENDS ${murvel_man_pages})
