# The window's Windows resources: an .ico rendered from packaging/zentor.svg at build time
# (rsvg-convert for each size, ImageMagick to pack them), the manifest and the version
# information, embedded through res/zentor.rc. zentor_windows_resources(target) adds them.

find_program(ZENTOR_RSVG_CONVERT rsvg-convert)
find_program(ZENTOR_MAGICK_CONVERT convert)
if(NOT ZENTOR_RSVG_CONVERT OR NOT ZENTOR_MAGICK_CONVERT)
  message(FATAL_ERROR "The window's icon needs rsvg-convert and convert "
                      "(Debian: librsvg2-bin, imagemagick)")
endif()

set(ZENTOR_RES_OUT ${CMAKE_BINARY_DIR}/res)
set(ZENTOR_ICO ${ZENTOR_RES_OUT}/zentor.ico)
set(pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${ZENTOR_RES_OUT}/zentor-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${ZENTOR_RSVG_CONVERT} -w ${size} -h ${size} -o ${png}
            ${CMAKE_SOURCE_DIR}/packaging/zentor.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/zentor.svg VERBATIM)
  list(APPEND pngs ${png})
endforeach()
add_custom_command(OUTPUT ${ZENTOR_ICO}
  COMMAND ${ZENTOR_MAGICK_CONVERT} ${pngs} ${ZENTOR_ICO}
  DEPENDS ${pngs} VERBATIM)

# The version as Windows writes it: four numbers.
set(ZENTOR_VERSION_PARTS ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} 0 0)
if(PROJECT_VERSION_PATCH)
  list(REMOVE_AT ZENTOR_VERSION_PARTS 2)
  list(INSERT ZENTOR_VERSION_PARTS 2 ${PROJECT_VERSION_PATCH})
endif()
list(JOIN ZENTOR_VERSION_PARTS "," ZENTOR_VERSION_COMMAS)
list(JOIN ZENTOR_VERSION_PARTS "." ZENTOR_VERSION_QUAD)
set(ZENTOR_MANIFEST ${ZENTOR_RES_OUT}/zentor.manifest)
configure_file(${CMAKE_SOURCE_DIR}/res/zentor.manifest ${ZENTOR_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/res/zentor.rc.in ${ZENTOR_RES_OUT}/zentor.rc @ONLY)
set_source_files_properties(${ZENTOR_RES_OUT}/zentor.rc PROPERTIES
  OBJECT_DEPENDS "${ZENTOR_ICO};${ZENTOR_MANIFEST}")

function(zentor_windows_resources target)
  target_sources(${target} PRIVATE ${ZENTOR_RES_OUT}/zentor.rc)
endfunction()
