# What a Windows build (cross-built with cmake/mingw-w64.cmake, or native with MinGW) needs
# besides the sources: GoogleTest built from source, the header-only CLI11 and JSON headers
# without their CMake packages, Wine as the test runner, and the zip of zentorctl.

# Programs link the MinGW runtime in statically (-static also takes in libwinpthread, which the
# posix thread model otherwise loads as a DLL), so zentorctl.exe runs on its own. Programs with
# the property ZENTOR_DLL_RUNTIME (the window and its tests) load it as DLLs instead, as Qt's
# DLLs do: one C++ runtime then serves the whole process.
foreach(flag -static -static-libgcc -static-libstdc++)
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZENTOR_DLL_RUNTIME>>>:${flag}>")
endforeach()

# CLI11 and nlohmann-json are header-only. Their CMake packages add the host's /usr/include
# to the include path, which breaks a MinGW compile, so only their header folders are used,
# copied into the build folder.
function(zentor_header_only target folder header)
  if(NOT TARGET ${target})
    find_path(ZENTOR_${folder}_PARENT ${folder}/${header} PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
    if(NOT ZENTOR_${folder}_PARENT)
      message(FATAL_ERROR "${folder}/ headers not found (Debian: libcli11-dev, nlohmann-json3-dev)")
    endif()
    file(COPY ${ZENTOR_${folder}_PARENT}/${folder} DESTINATION ${CMAKE_BINARY_DIR}/header-only)
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    target_include_directories(${target} SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/header-only)
  endif()
endfunction()
zentor_header_only(CLI11::CLI11 CLI CLI.hpp)
zentor_header_only(nlohmann_json::nlohmann_json nlohmann json.hpp)
set(CLI11_FOUND TRUE)
set(nlohmann_json_FOUND TRUE)

# GoogleTest from Debian's source package, built with this toolchain.
if(NOT TARGET GTest::gtest_main)
  set(ZENTOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian: googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${ZENTOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # It defines GTest::gtest, GTest::gtest_main and GTest::gmock itself.
  set(GTest_FOUND TRUE)
endif()

# Tests run under Wine with a prefix of their own in the build folder. LANG=C.UTF-8 keeps
# non-ASCII arguments intact; without mscoree and mshtml the prefix is made in seconds.
if(CMAKE_CROSSCOMPILING)
  find_program(ZENTOR_WINE wine)
  if(ZENTOR_WINE)
    set(ZENTOR_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
    file(WRITE ${ZENTOR_WINE_RUN}
      "#!/bin/sh\n"
      "# Runs a Windows program of this build under Wine, in the build's own prefix.\n"
      "export WINEPREFIX=\"\${WINEPREFIX:-${CMAKE_BINARY_DIR}/wineprefix}\"\n"
      "export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree=;mshtml=' LANG=C.UTF-8\n"
      "exec ${ZENTOR_WINE} \"$@\"\n")
    file(CHMOD ${ZENTOR_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZENTOR_WINE_RUN})
  else()
    message(STATUS "wine not found: the Windows tests are built but cannot run here")
  endif()
endif()
