# How the programs link their libraries: `murvel_icu` (ICU, from the static archives when
# MURVEL_STATIC_DEPS finds them), Boost.JSON (static likewise), and
# murvel_program_link_options(target) for what only the shipped programs get.
include(CheckLinkerFlag)

set(MURVEL_STATIC_ICU OFF)
if(MURVEL_STATIC_DEPS)
  foreach(part i18n uc data)
    find_library(MURVEL_ICU_${part}_ARCHIVE NAMES libicu${part}.a HINTS ${ICU_LIBRARY_DIRS})
  endforeach()
  if(MURVEL_ICU_i18n_ARCHIVE AND MURVEL_ICU_uc_ARCHIVE AND MURVEL_ICU_data_ARCHIVE)
    set(MURVEL_STATIC_ICU ON)
  else()
    message(STATUS "ICU static archives not found: linking the shared ICU")
  endif()
  set(Boost_USE_STATIC_LIBS ON)
  find_package(Boost 1.81 QUIET COMPONENTS json)
  if(NOT Boost_FOUND)
    message(STATUS "Boost.JSON static library not found: linking the shared one")
    set(Boost_USE_STATIC_LIBS OFF)
  endif()
endif()
if(NOT Boost_FOUND)
  find_package(Boost 1.81 REQUIRED COMPONENTS json)
endif()

add_library(murvel_icu INTERFACE)
if(MURVEL_STATIC_ICU)
  # The archives in dependency order; the data archive holds ICU's whole data set, of which a
  # process touches only the pages it reads.
  target_include_directories(murvel_icu INTERFACE ${ICU_INCLUDE_DIRS})
  target_link_libraries(murvel_icu INTERFACE
    ${MURVEL_ICU_i18n_ARCHIVE} ${MURVEL_ICU_uc_ARCHIVE} ${MURVEL_ICU_data_ARCHIVE} Threads::Threads ${CMAKE_DL_LIBS} m)
else()
  target_link_libraries(murvel_icu INTERFACE PkgConfig::ICU)
endif()

# Relative relocations packed into a few words (glibc 2.36 and binutils 2.38 on): a smaller
# table for the loader to read at every start.
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MURVEL_LINKER_PACKS_RELOCS)

function(murvel_program_link_options target)
  # The C++ runtime goes in too, unless a sanitizer runtime has to see its allocations.
  if(MURVEL_STATIC_DEPS AND NOT MURVEL_SANITIZE AND NOT MURVEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(MURVEL_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
