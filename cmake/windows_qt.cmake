# What a Qt program of a Windows build needs beside its .exe: Qt's DLLs, the platform plugin
# (platforms\qwindows.dll), the native style (styles\qwindowsvistastyle.dll) and the MinGW
# runtime DLLs that Qt's DLLs load. There is no windeployqt for a cross build, so they are
# listed here: copied into the build's bin/ (the tests and the end-to-end check run from there)
# and installed beside zentor.exe. Included from app/ui/CMakeLists.txt after find_package(Qt6).

set(ZENTOR_QT_DLL_TARGETS Qt6::Core Qt6::Gui Qt6::Widgets)
set(ZENTOR_QT_PLUGINS "Qt6::QWindowsIntegrationPlugin\;platforms"
                      "Qt6::QWindowsVistaStylePlugin\;styles")
foreach(target ${ZENTOR_QT_DLL_TARGETS})
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${target} is not defined by the Qt for Windows in CMAKE_PREFIX_PATH")
  endif()
endforeach()

# The runtime DLLs of the compiler that built Qt and builds this program.
set(ZENTOR_MINGW_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${dll} of ${CMAKE_CXX_COMPILER} not found (Debian: g++-mingw-w64-x86-64-posix)")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND ZENTOR_MINGW_RUNTIME_DLLS "${path}")
endforeach()

# Copies the DLLs and plugins into the build's bin/; the Qt programs depend on it.
set(copies)
foreach(target ${ZENTOR_QT_DLL_TARGETS} Qt6::Test)
  if(TARGET ${target})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
         $<TARGET_FILE:${target}> ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/)
  endif()
endforeach()
foreach(plugin ${ZENTOR_QT_PLUGINS})
  list(GET plugin 0 target)
  list(GET plugin 1 folder)
  list(APPEND copies
       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}
       COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}>
               ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${folder}/)
endforeach()
add_custom_target(zentor_qt_runtime
  ${copies}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZENTOR_MINGW_RUNTIME_DLLS}
          ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/
  COMMENT "Qt and MinGW runtime DLLs into bin/" VERBATIM)

# A Qt program: loads the runtime as DLLs (cmake/windows.cmake links the others statically)
# and finds the DLLs beside it in bin/.
function(zentor_qt_program target)
  set_target_properties(${target} PROPERTIES ZENTOR_DLL_RUNTIME ON)
  add_dependencies(${target} zentor_qt_runtime)
endfunction()

# The installed program: the same files beside zentor.exe.
foreach(target ${ZENTOR_QT_DLL_TARGETS})
  install(FILES $<TARGET_FILE:${target}> DESTINATION . COMPONENT window)
endforeach()
foreach(plugin ${ZENTOR_QT_PLUGINS})
  list(GET plugin 0 target)
  list(GET plugin 1 folder)
  install(FILES $<TARGET_FILE:${target}> DESTINATION ${folder} COMPONENT window)
endforeach()
install(FILES ${ZENTOR_MINGW_RUNTIME_DLLS} DESTINATION . COMPONENT window)
