# The version of the build, in one place: the project version from project()
# and, worked out again at every build by cmake/build_version.cmake, where the
# commit stands from the release tags. Targets that print or carry it link
# mirelune_build_version and include "mirelune_build_version.h":
#   MIRELUNE_BUILD_VERSION    the full version ("1.1.0", "1.1.0+5.g0123456789ab")
#   MIRELUNE_VERSION_NUMBERS  1,1,0,0 and MIRELUNE_VERSION_DOTTED "1.1.0.0",
#                             for the numeric fields of version blocks
#   MIRELUNE_COPYRIGHT        the copyright line of the version blocks
include_guard(GLOBAL)

set(MIRELUNE_COPYRIGHT "Copyright (C) 2026 The Mirelune updater developers")
set(MIRELUNE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(_mirelune_version_command ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPROJECT_VERSION=${PROJECT_VERSION}
    -DCOPYRIGHT=${MIRELUNE_COPYRIGHT} -DOUTPUT_DIR=${MIRELUNE_GENERATED_DIR}
    -P ${PROJECT_SOURCE_DIR}/cmake/build_version.cmake)

# Once now, so the files exist from the configure on; then at every build.
execute_process(COMMAND ${_mirelune_version_command} COMMAND_ERROR_IS_FATAL ANY)
add_custom_target(mirelune_build_version_files
  COMMAND ${_mirelune_version_command}
  BYPRODUCTS ${MIRELUNE_GENERATED_DIR}/mirelune_build_version.h ${MIRELUNE_GENERATED_DIR}/build_version.txt
  VERBATIM)

add_library(mirelune_build_version INTERFACE)
target_include_directories(mirelune_build_version INTERFACE ${MIRELUNE_GENERATED_DIR})
add_dependencies(mirelune_build_version mirelune_build_version_files)

# mirelune_add_program_resources(TARGET DESCRIPTION): the version block and
# the asInvoker manifest of a Windows console program.
function(mirelune_add_program_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(MIRELUNE_PROGRAM ${target})
  set(MIRELUNE_FILE_DESCRIPTION "${description}")
  set(MIRELUNE_MANIFEST ${PROJECT_SOURCE_DIR}/apps/shared/console_program.manifest)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/apps/shared/console_program.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  target_link_libraries(${target} PRIVATE mirelune_build_version)
  # windres leaves no list of the files it read.
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS
    ${MIRELUNE_GENERATED_DIR}/mirelune_build_version.h ${MIRELUNE_MANIFEST})
endfunction()
