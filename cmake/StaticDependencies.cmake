# How the targets link ICU and Boost.JSON. The shipped programs (murvel_program_link_options)
# take them from their static archives when MURVEL_STATIC_DEPS finds them: a program then starts
# without resolving ICU's many symbols and maps only the pages it uses. Everything else (tests,
# benchmarks, fuzz targets) links the shared libraries, which keeps each of those binaries a few
# megabytes instead of carrying ICU's whole data set.
#
# The choice is made per program: `murvel_icu` and `murvel_json` read the property
# MURVEL_STATIC_PROGRAM of the target being linked.
include(CheckLinkerFlag)

find_package(Boost 1.81 REQUIRED COMPONENTS json)

set(MURVEL_STATIC_LINK OFF)
if(MURVEL_STATIC_DEPS)
  foreach(part icui18n icuuc icudata boost_json boost_container)
    find_library(MURVEL_${part}_ARCHIVE NAMES lib${part}.a HINTS ${ICU_LIBRARY_DIRS} ${Boost_LIBRARY_DIRS})
  endforeach()
  if(MURVEL_icui18n_ARCHIVE AND MURVEL_icuuc_ARCHIVE AND MURVEL_icudata_ARCHIVE
     AND MURVEL_boost_json_ARCHIVE AND MURVEL_boost_container_ARCHIVE)
    set(MURVEL_STATIC_LINK ON)
  else()
    message(STATUS "ICU or Boost.JSON static archives not found: the programs link the shared libraries")
  endif()
endif()

set(murvel_static "$<BOOL:$<TARGET_PROPERTY:MURVEL_STATIC_PROGRAM>>")

add_library(murvel_icu INTERFACE)
target_include_directories(murvel_icu INTERFACE ${ICU_INCLUDE_DIRS})
add_library(murvel_json INTERFACE)
target_link_libraries(murvel_json INTERFACE Boost::headers)
if(MURVEL_STATIC_LINK)
  # The archives in dependency order; the data archive holds ICU's whole data set, of which a
  # process touches only the pages it reads.
  target_link_libraries(murvel_icu INTERFACE
    "$<${murvel_static}:${MURVEL_icui18n_ARCHIVE};${MURVEL_icuuc_ARCHIVE};${MURVEL_icudata_ARCHIVE};m>"
    "$<$<NOT:${murvel_static}>:PkgConfig::ICU>")
  target_link_libraries(murvel_json INTERFACE
    "$<${murvel_static}:${MURVEL_boost_json_ARCHIVE};${MURVEL_boost_container_ARCHIVE}>"
    "$<$<NOT:${murvel_static}>:Boost::json>")
else()
  target_link_libraries(murvel_icu INTERFACE PkgConfig::ICU)
  target_link_libraries(murvel_json INTERFACE Boost::json)
endif()
target_link_libraries(murvel_icu INTERFACE Threads::Threads ${CMAKE_DL_LIBS})

# Relative relocations packed into a few words (glibc 2.36 and binutils 2.38 on): a smaller
# table for the loader to read at every start.
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" MURVEL_LINKER_PACKS_RELOCS)

function(murvel_program_link_options target)
  if(MURVEL_STATIC_LINK)
    set_property(TARGET ${target} PROPERTY MURVEL_STATIC_PROGRAM ON)
    # The C++ runtime goes in too, unless a sanitizer runtime has to see its allocations.
    if(NOT MURVEL_SANITIZE AND NOT MURVEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
       AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endif()
  if(MURVEL_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
