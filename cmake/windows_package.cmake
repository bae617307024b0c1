# The Windows packages, made by cpack in the Windows build folder:
#   cpack -G ZIP    zentorctl-<version>-win64.zip: zentorctl.exe with the README's Windows
#                   section, nothing else (it runs on its own);
#   cpack -G NSIS   zentor-<version>-setup.exe, a 64-bit installer of the window (when it was
#                   built) with zentorctl.exe: Program Files\Zentor, a Start-menu shortcut that
#                   runs "zentor.exe --home-folder", an entry in Apps & features with the
#                   uninstaller; /S installs and uninstalls silently.
file(READ ${CMAKE_SOURCE_DIR}/README.md ZENTOR_README)
string(REGEX MATCH "\n## Windows\n.*" ZENTOR_WINDOWS_SECTION "${ZENTOR_README}")
string(REGEX REPLACE "^\n(.*)" "\\1" ZENTOR_WINDOWS_SECTION "${ZENTOR_WINDOWS_SECTION}")
string(REGEX REPLACE "\n## [^\n]*\n.*" "\n" ZENTOR_WINDOWS_SECTION "${ZENTOR_WINDOWS_SECTION}")
if(NOT ZENTOR_WINDOWS_SECTION)
  message(FATAL_ERROR "README.md has no \"## Windows\" section for the zip")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/README-windows.md "${ZENTOR_WINDOWS_SECTION}")

install(TARGETS zentorctl RUNTIME DESTINATION . COMPONENT zentorctl)
install(FILES ${CMAKE_BINARY_DIR}/README-windows.md DESTINATION . COMPONENT zentorctl)

set(CPACK_PACKAGE_NAME zentor)
set(CPACK_PACKAGE_VENDOR Zentor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zentor: set-up of the HDMI encoder-modulator")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Zentor)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Zentor)

# The installer. Debian's Wine without its i386 packages runs no 32-bit program, and NSIS makes
# 32-bit installers unless told otherwise: the target is amd64, and Unicode for file names.
# These must come first in the script, and CPack's option for makensis arguments splits them at
# their blanks, so they are put at the top of CPack's own template.
set(template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${template} bom LIMIT 3 HEX)
set(offset 0)
if(bom STREQUAL "efbbbf")  # a byte-order mark, which must not end up after the lines added
  set(offset 3)
endif()
file(READ ${template} ZENTOR_NSIS_TEMPLATE OFFSET ${offset})
file(WRITE ${CMAKE_BINARY_DIR}/cpack-nsis/NSIS.template.in
  "Unicode true\nTarget amd64-unicode\n${ZENTOR_NSIS_TEMPLATE}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/cpack-nsis)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME Zentor)
set(CPACK_NSIS_DISPLAY_NAME Zentor)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MODIFY_PATH OFF)
if(TARGET zentor)
  set(CPACK_NSIS_INSTALLED_ICON_NAME zentor.exe)
  set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/res/zentor.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/res/zentor.ico)
  # The shortcut starts the window in Documents\Zentor, which --home-folder makes.
  set(CPACK_NSIS_CREATE_ICONS_EXTRA
    "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\Zentor.lnk' '$INSTDIR\\\\zentor.exe' '--home-folder' '$INSTDIR\\\\zentor.exe' 0")
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP\\\\Zentor.lnk'")
endif()

# The zip takes only zentorctl's component, the installer everything.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_generators.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
  "if(CPACK_GENERATOR STREQUAL \"ZIP\")\n"
  "  set(CPACK_PACKAGE_NAME zentorctl)\n"
  "  set(CPACK_PACKAGE_FILE_NAME \"zentorctl-\${CPACK_PACKAGE_VERSION}-win64\")\n"
  "  set(CPACK_INSTALL_CMAKE_PROJECTS \"${CMAKE_BINARY_DIR};zentor;zentorctl;/\")\n"
  "elseif(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
  "  set(CPACK_PACKAGE_FILE_NAME \"zentor-\${CPACK_PACKAGE_VERSION}-setup\")\n"
  "endif()\n")
include(CPack)
