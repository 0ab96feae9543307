# A release build (scripts/release.sh, MIRELUNE_RELEASE=ON) gives the same
# bytes from any folder at any time: source paths in debug information and
# in __FILE__ are written relative to the source root, and the Windows
# linker writes no time stamp into the PE header. Debug information is
# always made, for the separate symbols archive (the shipped programs are
# stripped). The linker's map of every program lets the release check which
# libraries went into it.
include_guard(GLOBAL)

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-g;-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>")
if(WIN32)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
add_link_options("LINKER:-Map=${CMAKE_BINARY_DIR}/link-maps/$<TARGET_PROPERTY:NAME>.map")
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/link-maps)
