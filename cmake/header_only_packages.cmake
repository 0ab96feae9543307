# CLI11 and nlohmann-json, header-only, from Debian's packages (libcli11-dev,
# nlohmann-json3-dev). The native build uses their CMake packages. The
# Windows cross build may not put /usr/include on its path (its system
# headers would shadow MinGW's), so it sees the two header folders alone,
# through links in the build tree.
include_guard(GLOBAL)

if(CMAKE_CROSSCOMPILING)
  set(_mirelune_headers ${CMAKE_BINARY_DIR}/header-only-packages)
  foreach(_folder CLI nlohmann)
    if(NOT EXISTS /usr/include/${_folder})
      message(FATAL_ERROR "/usr/include/${_folder} is missing: run scripts/setup.sh")
    endif()
    file(MAKE_DIRECTORY ${_mirelune_headers})
    file(CREATE_LINK /usr/include/${_folder} ${_mirelune_headers}/${_folder} SYMBOLIC)
  endforeach()
  add_library(mirelune_cli11 INTERFACE)
  target_include_directories(mirelune_cli11 SYSTEM INTERFACE ${_mirelune_headers})
  add_library(mirelune_json INTERFACE)
  target_include_directories(mirelune_json SYSTEM INTERFACE ${_mirelune_headers})
else()
  find_package(CLI11 CONFIG REQUIRED)
  find_package(nlohmann_json CONFIG REQUIRED)
  add_library(mirelune_cli11 INTERFACE)
  target_link_libraries(mirelune_cli11 INTERFACE CLI11::CLI11)
  add_library(mirelune_json INTERFACE)
  target_link_libraries(mirelune_json INTERFACE nlohmann_json::nlohmann_json)
endif()
