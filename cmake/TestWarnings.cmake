# Included by the test directories. GCC 12 at -O3 reports "literal" + std::string as a possibly
# overlapping memcpy (-Wrestrict, GCC bug 105329, fixed in GCC 13). The programs avoid the idiom;
# the tests, full of "A" + std::to_string(i), keep it and go without that one warning under GCC 12.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
