# Works out the version that the programs print and write it for the build.
# Run as a script at every build (cmake -P), so a new commit or an edit shows
# in the next build without a fresh configure:
#
#   cmake -DSOURCE_DIR=<root> -DPROJECT_VERSION=1.1.0 -DOUTPUT_DIR=<dir> [-DCOPYRIGHT=<line>] \
#         -P build_version.cmake
#
# The version is the project's own (project() in CMakeLists.txt, the one place
# it is set) and, unless the tree is exactly at its release tag v<version>,
# what git describe says about the commit after a "+":
#
#   1.1.0                   at the tag v1.1.0, nothing changed
#   1.1.0+5.g0123456789ab   5 commits after the newest release tag (v*)
#   1.1.0+g0123456789ab     no release tag among the commit's ancestors
#   ... .dirty              tracked files changed since the commit
#   1.1.0+unknown           neither git nor an archive's record (below)
#
# "+" keeps it a valid Debian upstream version and SemVer build metadata,
# and snapshots after one tag sort by their distance from it.
#
# A tree exported with git archive has no .git; cmake/archive_version.txt is
# then filled in by git (export-subst in .gitattributes) with the commit and
# its description, and gives the same version as the clone would.
#
# Writes OUTPUT_DIR/mirelune_build_version.h (for C++ and the resource
# scripts) and OUTPUT_DIR/build_version.txt, each only when its content
# changes, so an unchanged version rebuilds nothing.

if(NOT SOURCE_DIR OR NOT PROJECT_VERSION OR NOT OUTPUT_DIR)
  message(FATAL_ERROR "build_version.cmake needs SOURCE_DIR, PROJECT_VERSION and OUTPUT_DIR (COPYRIGHT optional)")
endif()
if(NOT PROJECT_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "the project version '${PROJECT_VERSION}' is not MAJOR.MINOR.PATCH")
endif()
set(_major ${CMAKE_MATCH_1})
set(_minor ${CMAKE_MATCH_2})
set(_patch ${CMAKE_MATCH_3})

# The suffix from a description "v1.0.0-5-g<hash>" (or "" when no tag is an
# ancestor) and the full commit hash. Sets _suffix in the caller.
macro(_mirelune_suffix_from description commit dirty)
  if("${description}" STREQUAL "v${PROJECT_VERSION}" AND NOT ${dirty})
    set(_suffix "")
  elseif("${description}" MATCHES "^v.*-([0-9]+)-g([0-9a-f]+)$")
    set(_suffix "+${CMAKE_MATCH_1}.g${CMAKE_MATCH_2}")
  elseif("${description}" MATCHES "^v[^-]*$")
    # At a release tag (another version's, or with changes): distance 0.
    string(SUBSTRING "${commit}" 0 12 _short)
    set(_suffix "+0.g${_short}")
  else()
    string(SUBSTRING "${commit}" 0 12 _short)
    set(_suffix "+g${_short}")
  endif()
  if(${dirty})
    string(APPEND _suffix ".dirty")
  endif()
endmacro()

set(_suffix "+unknown")
set(_from_git FALSE)
find_program(_git git)
if(_git AND EXISTS "${SOURCE_DIR}/.git")
  # Only the source tree's own repository: a tree unpacked inside another
  # checkout must not take that checkout's version.
  execute_process(COMMAND "${_git}" -C "${SOURCE_DIR}" rev-parse --show-toplevel HEAD
                  OUTPUT_VARIABLE _lines RESULT_VARIABLE _failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _failed)
    string(REPLACE "\n" ";" _lines "${_lines}")
    list(GET _lines 0 _top)
    list(GET _lines 1 _commit)
    file(REAL_PATH "${_top}" _top)
    file(REAL_PATH "${SOURCE_DIR}" _source)
    if(_top STREQUAL _source)
      set(_from_git TRUE)
    endif()
  endif()
endif()

if(_from_git)
  execute_process(COMMAND "${_git}" -C "${SOURCE_DIR}" describe --tags --match "v[0-9]*" --long --abbrev=12
                  OUTPUT_VARIABLE _description RESULT_VARIABLE _no_tag ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_no_tag)
    set(_description "")
  elseif(_description MATCHES "^(v[^-]*)-0-g[0-9a-f]+$")
    set(_description "${CMAKE_MATCH_1}")  # exactly at the tag, as an archive says it
  endif()
  # status (not diff-index) refreshes the index's file times first, so a file
  # that was only touched does not count as changed; untracked files do not.
  execute_process(COMMAND "${_git}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE _changes ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_dirty FALSE)
  if(NOT _changes STREQUAL "")
    set(_dirty TRUE)
  endif()
  _mirelune_suffix_from("${_description}" "${_commit}" _dirty)
elseif(EXISTS "${SOURCE_DIR}/cmake/archive_version.txt")
  file(STRINGS "${SOURCE_DIR}/cmake/archive_version.txt" _record)
  set(_commit "")
  set(_description "")
  foreach(_line IN LISTS _record)
    if(_line MATCHES "^commit: ([0-9a-f]+)$")
      set(_commit "${CMAKE_MATCH_1}")
    elseif(_line MATCHES "^describe: (v[^ ]*)$")
      set(_description "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # Unfilled ($Format:...$): a copy of a checkout without its .git.
  if(_commit MATCHES "^[0-9a-f]+$")
    set(_dirty FALSE)
    _mirelune_suffix_from("${_description}" "${_commit}" _dirty)
  endif()
endif()

set(MIRELUNE_BUILD_VERSION "${PROJECT_VERSION}${_suffix}")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
set(_header "// The build's version, written by cmake/build_version.cmake at every build.
#pragma once
#define MIRELUNE_VERSION_NUMBERS ${_major},${_minor},${_patch},0
#define MIRELUNE_VERSION_DOTTED \"${_major}.${_minor}.${_patch}.0\"
#define MIRELUNE_BUILD_VERSION \"${MIRELUNE_BUILD_VERSION}\"
#define MIRELUNE_COPYRIGHT \"${COPYRIGHT}\"
")
foreach(_file IN ITEMS mirelune_build_version.h build_version.txt)
  if(_file STREQUAL "build_version.txt")
    set(_content "${MIRELUNE_BUILD_VERSION}\n")
  else()
    set(_content "${_header}")
  endif()
  set(_old "")
  if(EXISTS "${OUTPUT_DIR}/${_file}")
    file(READ "${OUTPUT_DIR}/${_file}" _old)
  endif()
  if(NOT _old STREQUAL _content)
    file(WRITE "${OUTPUT_DIR}/${_file}" "${_content}")
  endif()
endforeach()
