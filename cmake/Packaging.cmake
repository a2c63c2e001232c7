# The Debian packages, built by CPack from the install components (cmake/Install.cmake):
#   murvel         murvel_mcp and murvel ("clients")
#   murvel-server  murvel_server and its system service ("server")
# scripts/package builds them. Depends is computed by dpkg-shlibdeps from the libraries the
# programs are linked with; only what a program loads at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Murvel)
set(MURVEL_PACKAGE_MAINTAINER "Murvel developers <murvel@murvel.invalid>" CACHE STRING "Maintainer field of the packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MURVEL_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The descriptions below start with their own summary lines.
# The settings file goes to the absolute /etc, which only an install into DESTDIR keeps inside
# the package; the files are laid out for the prefix the build was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL clients)
if(MURVEL_SERVER)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_CLIENTS_PACKAGE_NAME murvel)
set(CPACK_DEBIAN_CLIENTS_PACKAGE_SECTION utils)
# libcurl is loaded by name when the first shared-task call needs it (src/core/remote/CurlLibrary.h),
# so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_CLIENTS_PACKAGE_DEPENDS libcurl4)
set(CPACK_DEBIAN_CLIENTS_DESCRIPTION "to-do list kept by an AI assistant over the Model Context Protocol
murvel_mcp is a Model Context Protocol tool server: an assistant's host starts it, and the
assistant can then add, change, complete and list tasks, sort them into groups, give them
deadlines in plain Russian and exchange tasks with friends through a Murvel service. The tasks
live in one JSON file that other programs may share.
.
murvel is the companion command for people: sign-in, friends, invitations, changes as they
happen, and every tool of the assistant from a shell. Texts are in Russian.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME murvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "self-hosted Murvel service for shared tasks between friends
murvel_server keeps accounts, friendships, shared tasks and their attachments for the Murvel
clients, over HTTP or HTTPS, in an SQLite database. Registration is by invitation only.
.
The package runs it as the system service murvel-server, as the user murvel-server, with its
data in /var/lib/murvel-server, listening on 127.0.0.1:8480 until configured otherwise in
/etc/default/murvel-server.")
# The control files keep their names in the package, hence one folder per package. "conffiles"
# makes dpkg keep an admin's changes to the settings file on upgrade.
set(murvel_debian ${PROJECT_SOURCE_DIR}/packaging/debian/murvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${murvel_debian}/conffiles ${murvel_debian}/postinst ${murvel_debian}/prerm ${murvel_debian}/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
