# The Debian packages, built by CPack from the install components (cmake/Install.cmake), one
# murvel_debian_package() each:
#   murvel         murvel_mcp and murvel ("clients")
#   murvel-server  murvel_server and its system service ("server")
#   murvel-desktop murvel_desktop, where Qt 6 is found ("desktop")
# scripts/package builds them. Depends is computed by dpkg-shlibdeps from the libraries the
# programs are linked with; only what that cannot see is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Murvel)
set(MURVEL_PACKAGE_MAINTAINER "Murvel developers <murvel@murvel.invalid>" CACHE STRING "Maintainer field of the packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MURVEL_PACKAGE_MAINTAINER}")
set(MURVEL_PACKAGE_HOMEPAGE "https://murvel.invalid/" CACHE STRING "Homepage field of the packages")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MURVEL_PACKAGE_HOMEPAGE}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

# The settings file goes to the absolute /etc, which only an install into DESTDIR keeps inside
# the package; the files are laid out for the prefix the build was configured with.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL "")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

# `murvel_debian_package(COMPONENT NAME SECTION [DEPENDS ...] [RECOMMENDS ...] [SUGGESTS ...])`:
# the install component COMPONENT becomes the package NAME. Its description is
# packaging/debian/NAME/description (the summary line, then the text wrapped within 80
# columns); the maintainer scripts and conffiles there, if any, go into its control archive.
function(murvel_debian_package component name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SECTION" "DEPENDS;RECOMMENDS;SUGGESTS")
  string(TOUPPER ${component} var)
  set(var CPACK_DEBIAN_${var})
  set(dir ${PROJECT_SOURCE_DIR}/packaging/debian/${name})
  set(${var}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(${var}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  foreach(field DEPENDS RECOMMENDS SUGGESTS)
    list(JOIN arg_${field} ", " value)
    set(${var}_PACKAGE_${field} "${value}" PARENT_SCOPE)
  endforeach()
  file(READ ${dir}/description description)
  string(STRIP "${description}" description)
  set(${var}_DESCRIPTION "${description}" PARENT_SCOPE)
  # The control files keep their names in the package, hence one folder per package.
  set(control "")
  foreach(file conffiles preinst postinst prerm postrm)
    if(EXISTS ${dir}/${file})
      list(APPEND control ${dir}/${file})
    endif()
  endforeach()
  set(${var}_PACKAGE_CONTROL_EXTRA "${control}" PARENT_SCOPE)
  set(${var}_PACKAGE_CONTROL_STRICT_PERMISSION ON PARENT_SCOPE)
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} PARENT_SCOPE)
endfunction()

# libcurl is loaded by name when the first shared-task call needs it (src/core/remote/CurlLibrary.h),
# so dpkg-shlibdeps cannot see it. The completion is plain bash; the package bash-completion
# loads it on demand.
murvel_debian_package(clients murvel SECTION utils DEPENDS libcurl4 RECOMMENDS bash-completion)
if(MURVEL_SERVER)
  # The maintainer script makes the service's user with adduser where systemd-sysusers is missing.
  # "conffiles" makes dpkg keep an admin's changes to the settings file on upgrade.
  murvel_debian_package(server murvel-server SECTION net DEPENDS adduser SUGGESTS murvel)
endif()
if(TARGET murvel_desktop)
  # The window and the command work on the same task file; the command is the usual companion.
  murvel_debian_package(desktop murvel-desktop SECTION utils RECOMMENDS murvel)
endif()

include(CPack)
