# The version header, the install rules and the Debian package (cpack -G DEB).
# Included last from the top CMakeLists.txt, once every target exists.

# One version for the three programs and the package: project(VERSION).
configure_file(${CMAKE_SOURCE_DIR}/cmake/zentor_version.h.in
               ${CMAKE_BINARY_DIR}/generated/zentor_version.h @ONLY)
foreach(target zentor_core zentor_sim_lib)
  if(TARGET ${target})
    target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
  endif()
endforeach()
