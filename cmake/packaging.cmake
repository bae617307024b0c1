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

# A Windows build packs its own zip and installer (cmake/windows_package.cmake); the rest is the
# Debian package.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(ZENTOR_APP_ID org.zentor.Zentor)
set(ZENTOR_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(ZENTOR_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

foreach(program zentor zentorctl zentor-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages and the changelog, gzipped without a time stamp; the version filled in.
set(ZENTOR_DOC_FILES)
foreach(page zentor zentorctl zentor-sim)
  configure_file(${ZENTOR_PACKAGING}/man/${page}.1 ${ZENTOR_PACKAGING_OUT}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${ZENTOR_PACKAGING_OUT}/${page}.1.gz
    COMMAND gzip -9nf -k ${page}.1
    DEPENDS ${ZENTOR_PACKAGING_OUT}/${page}.1
    WORKING_DIRECTORY ${ZENTOR_PACKAGING_OUT} VERBATIM)
  list(APPEND ZENTOR_DOC_FILES ${ZENTOR_PACKAGING_OUT}/${page}.1.gz)
  install(FILES ${ZENTOR_PACKAGING_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${ZENTOR_PACKAGING}/changelog ${ZENTOR_PACKAGING_OUT}/changelog @ONLY)
add_custom_command(OUTPUT ${ZENTOR_PACKAGING_OUT}/changelog.gz
  COMMAND gzip -9nf -k changelog
  DEPENDS ${ZENTOR_PACKAGING_OUT}/changelog
  WORKING_DIRECTORY ${ZENTOR_PACKAGING_OUT} VERBATIM)
list(APPEND ZENTOR_DOC_FILES ${ZENTOR_PACKAGING_OUT}/changelog.gz)
# The README, gzipped as the changelog (documentation of more than a few kB is kept
# compressed), and the example udev rule that doctor's advice points to.
add_custom_command(OUTPUT ${ZENTOR_PACKAGING_OUT}/README.md.gz
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/README.md > ${ZENTOR_PACKAGING_OUT}/README.md.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/README.md VERBATIM)
list(APPEND ZENTOR_DOC_FILES ${ZENTOR_PACKAGING_OUT}/README.md.gz)
install(FILES ${ZENTOR_PACKAGING_OUT}/changelog.gz ${ZENTOR_PACKAGING}/copyright
              ${ZENTOR_PACKAGING_OUT}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentor)
install(FILES ${ZENTOR_PACKAGING}/examples/70-zentor.rules
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zentor/examples)

# The icon: the drawing in SVG, and PNGs rendered from it at the usual sizes.
set(ZENTOR_ICON_SIZES 16 24 32 48 64 128 256)
find_program(ZENTOR_RSVG_CONVERT rsvg-convert)
if(ZENTOR_RSVG_CONVERT)
  foreach(size ${ZENTOR_ICON_SIZES})
    set(png ${ZENTOR_PACKAGING_OUT}/icons/${size}/${ZENTOR_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZENTOR_PACKAGING_OUT}/icons/${size}
      COMMAND ${ZENTOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZENTOR_PACKAGING}/zentor.svg
      DEPENDS ${ZENTOR_PACKAGING}/zentor.svg VERBATIM)
    list(APPEND ZENTOR_DOC_FILES ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(STATUS "rsvg-convert (librsvg2-bin) not found: the icon is installed as SVG only")
endif()
add_custom_target(zentor_package_files ALL DEPENDS ${ZENTOR_DOC_FILES})
install(FILES ${ZENTOR_PACKAGING}/zentor.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${ZENTOR_APP_ID}.svg)
install(FILES ${ZENTOR_PACKAGING}/${ZENTOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${ZENTOR_PACKAGING}/${ZENTOR_APP_ID}.metainfo.xml
               ${ZENTOR_PACKAGING_OUT}/${ZENTOR_APP_ID}.metainfo.xml @ONLY)
install(FILES ${ZENTOR_PACKAGING_OUT}/${ZENTOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZENTOR_PACKAGING}/zentorctl.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zentorctl)

# The Debian package: zentor_<version>_<arch>.deb, dependencies from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zentor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Zentor developers <zentor@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for HDMI encoder-modulators")
# The synopsis is the summary; the long description's lines are indented by CPack, and an
# empty line becomes the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Zentor configures an HDMI encoder-modulator (models QV740XR and QV360XR) over
its USB serial port: it finds the device's port by itself, installs newer
firmware, reads the configuration into one settings page and writes every edit
back to the device.

The package holds the desktop tool zentor, the command-line companion
zentorctl (with a port diagnosis, zentorctl doctor) and the device simulator
zentor-sim.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
