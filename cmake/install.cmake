# The desktop install and the Debian package. Included last by the top-level CMakeLists, so the
# firmware's targets, when they exist, are known here.

include(GNUInstallDirs)

set(STRIPMIXER_APP_ID example.halvorne.StripMixer)
set(STRIPMIXER_RELEASE_DATE 2026-12-12)
# The same day as Debian's changelog writes it.
set(STRIPMIXER_CHANGELOG_DATE "Sat, 12 Dec 2026 12:00:00 +0000")
# Debian keeps a package's documents under its package name.
set(stripmixer_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/stripmixer)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

target_compile_definitions(stripmixer PRIVATE STRIPMIXER_APP_ID="${STRIPMIXER_APP_ID}")

install(TARGETS stripmixer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET stripmixer-board)
  install(TARGETS stripmixer-board RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(UNIX AND NOT APPLE)
  set(icons ${PROJECT_SOURCE_DIR}/src/resources/icons)
  set(hicolor ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
  install(FILES ${icons}/stripmixer.svg DESTINATION ${hicolor}/scalable/apps
          RENAME ${STRIPMIXER_APP_ID}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${icons}/stripmixer_${size}.png DESTINATION ${hicolor}/${size}x${size}/apps
            RENAME ${STRIPMIXER_APP_ID}.png)
  endforeach()

  # The Nano's port for the user at the desktop, and out of ModemManager's way. udev reads
  # lib/udev/rules.d under /usr (and /usr/local); other prefixes keep the file for copying.
  install(FILES ${packaging}/60-stripmixer.rules DESTINATION lib/udev/rules.d)

  install(FILES ${packaging}/${STRIPMIXER_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  # The release in the metainfo is the project's version, never a second literal.
  configure_file(${packaging}/${STRIPMIXER_APP_ID}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/${STRIPMIXER_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${STRIPMIXER_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

  # Debian wants the copyright, a compressed changelog and manual pages.
  find_program(GZIP gzip REQUIRED)
  set(compressed)
  foreach(page changelog stripmixer.1 stripmixer-board.1)
    set(page_in ${packaging}/${page})
    if(page STREQUAL "changelog")
      set(page_in ${packaging}/changelog.in)
    endif()
    configure_file(${page_in} ${PROJECT_BINARY_DIR}/packaging/${page} @ONLY)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/${page}.gz
      COMMAND ${GZIP} -9nfk ${PROJECT_BINARY_DIR}/packaging/${page}
      DEPENDS ${PROJECT_BINARY_DIR}/packaging/${page} VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/packaging/${page}.gz)
  endforeach()
  add_custom_target(stripmixer_packaging_pages ALL DEPENDS ${compressed})
  install(FILES ${packaging}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${stripmixer_docdir})
  install(FILES ${PROJECT_BINARY_DIR}/packaging/stripmixer.1.gz
          ${PROJECT_BINARY_DIR}/packaging/stripmixer-board.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The companion sketch, once the firmware build exists: its .hex and sources for uploading with
# the Arduino IDE, and the image "stripmixer --upload-sketch" and the window's upload take, in
# the share folder beside the program's prefix.
if(TARGET firmware_hex)
  install(FILES ${STRIPMIXER_FIRMWARE_HEX} DESTINATION ${CMAKE_INSTALL_DATADIR}/stripmixer
          RENAME StripMixer_Effects_01.hex)
  install(FILES ${STRIPMIXER_FIRMWARE_HEX} DESTINATION ${stripmixer_docdir}/firmware)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/firmware/StripMixer_Effects_01
          DESTINATION ${stripmixer_docdir}/firmware)
endif()

# cpack -G DEB in the build folder makes stripmixer_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME stripmixer)
set(CPACK_PACKAGE_VENDOR Halvorne)
set(CPACK_PACKAGE_CONTACT "Halvorne <stripmixer@halvorne.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "controller for an RGB LED strip on an Arduino Nano")
set(CPACK_PACKAGE_DESCRIPTION
    "StripMixer mixes colours, lights single LEDs and plays effects on an\n"
    "addressable RGB LED strip driven by an Arduino Nano running the companion\n"
    "sketch StripMixer_Effects_01. It also holds stripmixer-board, a simulated\n"
    "board for trying it without hardware.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://www.halvorne.example/)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the programs link, not a hand-kept list; beside them what no
# library check can see: the faces the design falls back to, Qt's display plugins, which
# libqt6gui6 only recommends, and avrdude, which puts the sketch on the board.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-comic-neue, ttf-bitstream-vera, fonts-dejavu-core, qt6-qpa-plugins, avrdude")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
