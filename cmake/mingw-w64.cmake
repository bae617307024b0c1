# Cross-build for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). Programs without Qt link the runtime libraries in
# statically, so each runs on its own; the window and its tests load them as DLLs, as Qt's
# own DLLs do (cmake/windows.cmake). Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZENTOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZENTOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZENTOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZENTOR_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only; programs (wine, moc of a host Qt) from the host.
# A Qt for Windows given through CMAKE_PREFIX_PATH is a root of its own: with the package mode
# ONLY, find_package would otherwise look for it under the MinGW sysroot and find nothing.
set(CMAKE_FIND_ROOT_PATH /usr/${ZENTOR_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
