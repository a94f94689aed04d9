# The Windows program's folder, its installer and its portable zip; included instead of
# install.cmake when building for Windows (scripts/build-windows does it all).
#
#   cmake --install <build> --prefix <dir>   stripmixer.exe with everything it loads beside it
#   cmake --build <build> --target windows_packages
#       StripMixer-<version>-setup.exe (NSIS) and StripMixer-<version>-win64.zip in <build>

set(packaging ${PROJECT_SOURCE_DIR}/packaging/windows)

# The folder as Windows finds DLLs: beside the program, and Qt's plugins in their subfolders
# there, so no qt.conf and no PATH are needed.
install(TARGETS stripmixer RUNTIME DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
        DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# MinGW's C++ runtime, which Qt's DLLs share with the program.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "${dll} is not where ${CMAKE_CXX_COMPILER} looks for its libraries")
  endif()
  install(FILES ${found} DESTINATION .)
endforeach()

# The sketch's image for uploading, beside the program; the AVR tools that make it are Linux's,
# so the Linux build hands it over.
set(STRIPMIXER_FIRMWARE_HEX "" CACHE FILEPATH
    "The companion sketch's .hex from a Linux build, shipped beside the program")
if(STRIPMIXER_FIRMWARE_HEX)
  if(NOT EXISTS ${STRIPMIXER_FIRMWARE_HEX})
    message(FATAL_ERROR "STRIPMIXER_FIRMWARE_HEX: ${STRIPMIXER_FIRMWARE_HEX} does not exist")
  endif()
  install(FILES ${STRIPMIXER_FIRMWARE_HEX} DESTINATION .)
endif()

# avrdude, which puts the sketch on the board, cross-built from Debian's source
# (scripts/build-avrdude-windows): beside the program, where the upload looks for it, with its
# configuration; its licence and the source package it was built from in a folder of their own,
# as its licence (the GPL) asks.
set(STRIPMIXER_AVRDUDE_DIR "" CACHE PATH
    "The folder scripts/build-avrdude-windows made: avrdude.exe, avrdude.conf, COPYING, source/")
if(STRIPMIXER_AVRDUDE_DIR)
  foreach(file avrdude.exe avrdude.conf COPYING source)
    if(NOT EXISTS ${STRIPMIXER_AVRDUDE_DIR}/${file})
      message(FATAL_ERROR "STRIPMIXER_AVRDUDE_DIR: ${STRIPMIXER_AVRDUDE_DIR} has no ${file}")
    endif()
  endforeach()
  install(PROGRAMS ${STRIPMIXER_AVRDUDE_DIR}/avrdude.exe DESTINATION .)
  install(FILES ${STRIPMIXER_AVRDUDE_DIR}/avrdude.conf DESTINATION .)
  install(FILES ${STRIPMIXER_AVRDUDE_DIR}/COPYING DESTINATION avrdude-source)
  install(DIRECTORY ${STRIPMIXER_AVRDUDE_DIR}/source/ DESTINATION avrdude-source)
endif()

# `cmake --install --strip` strips the program; the DLLs are files to it, so strip them here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE binaries \"\${CMAKE_INSTALL_PREFIX}/*.dll\")
    foreach(binary IN LISTS binaries)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The installer and the zip are made from one staged, stripped install.
find_program(MAKENSIS makensis)
set(stage ${PROJECT_BINARY_DIR}/stage)
set(portable_name StripMixer-${PROJECT_VERSION})
set(setup_exe ${PROJECT_BINARY_DIR}/StripMixer-${PROJECT_VERSION}-setup.exe)
set(portable_zip ${PROJECT_BINARY_DIR}/StripMixer-${PROJECT_VERSION}-win64.zip)
set(nsis_lists ${PROJECT_BINARY_DIR}/nsis)

add_custom_target(windows_stage
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${stage}/${portable_name} --strip
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage}/${portable_name} -DOUT=${nsis_lists}
          -P ${packaging}/nsis_lists.cmake
  DEPENDS stripmixer
  COMMENT "Staging the program's folder"
  VERBATIM)

# The installer's pages show our own pictures, drawn from the window's background and icon.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(setup_pictures ${PROJECT_BINARY_DIR}/setup_pictures)
set(setup_picture_sources ${PROJECT_SOURCE_DIR}/src/resources/pictures/background.png
    ${PROJECT_SOURCE_DIR}/src/resources/icons/stripmixer_128.png
    ${PROJECT_SOURCE_DIR}/src/resources/icons/stripmixer_48.png)
add_custom_command(OUTPUT ${setup_pictures}/welcome.bmp ${setup_pictures}/header.bmp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${setup_pictures}
  COMMAND Python3::Interpreter ${packaging}/make_setup_pictures.py ${setup_pictures}
          ${setup_picture_sources}
  DEPENDS ${packaging}/make_setup_pictures.py ${setup_picture_sources}
  VERBATIM)
add_custom_target(windows_setup_pictures
  DEPENDS ${setup_pictures}/welcome.bmp ${setup_pictures}/header.bmp)

if(MAKENSIS)
  add_custom_target(windows_installer
    COMMAND ${MAKENSIS} -V2 -NOCD -DVERSION=${PROJECT_VERSION}
            -DSTAGE=${stage}/${portable_name} -DLISTS=${nsis_lists} -DOUTFILE=${setup_exe}
            -DICON=${PROJECT_BINARY_DIR}/src/app/stripmixer.ico -DPICTURES=${setup_pictures}
            ${packaging}/stripmixer.nsi
    DEPENDS windows_stage windows_setup_pictures
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Making ${setup_exe}"
    VERBATIM)
else()
  add_custom_target(windows_installer
    COMMAND ${CMAKE_COMMAND} -E echo "makensis is missing (Debian: apt-get install nsis)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The zip holds one folder, StripMixer-<version>, to unpack anywhere and run from.
add_custom_target(windows_zip
  COMMAND ${CMAKE_COMMAND} -E rm -f ${portable_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${portable_zip} --format=zip ${portable_name}
  DEPENDS windows_stage
  WORKING_DIRECTORY ${stage}
  COMMENT "Making ${portable_zip}"
  VERBATIM)

add_custom_target(windows_packages DEPENDS windows_installer windows_zip)

# The start-up benchmark's yardstick (bench/windows_startup_bench.py): not installed, copied
# beside the installed program for the measurement so it loads the very same DLLs.
add_executable(bare_window WIN32 EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/bench/windows/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
