# Installing NOVADUEL like any other game: `cmake --install` puts the program, its menu entry,
# icons, manual page and documents under the prefix, and `cpack -G DEB` packs the same files.
# The version is project(VERSION) alone; a release also sets its date and note here.
include(GNUInstallDirs)

set(ND_RELEASE_DATE 2026-12-18)
set(ND_RELEASE_NOTE "First packaged release: installs with a menu entry, icons and a manual page.")
set(ND_APP_ID io.github.novaduel.NovaDuel)
# Where the project lives and who answers for the package are the packager's to say: no
# address goes into the package that nobody reads. ND_HOMEPAGE (ending in /) adds the
# homepage and the screenshot to the metainfo, the Debian Homepage field and the copyright
# file's Source; scripts/package takes the maintainer from DEBFULLNAME and DEBEMAIL, as
# Debian's own tools do.
set(ND_HOMEPAGE "" CACHE STRING "The project's web address, ending in /; empty: none named")
set(ND_MAINTAINER "NOVADUEL project <novaduel@example.org>"
    CACHE STRING "The package's maintainer, as Name <address>; the default is a placeholder")
if(ND_HOMEPAGE)
  set(ND_METAINFO_LINKS "<url type=\"homepage\">${ND_HOMEPAGE}</url>
  <screenshots>
    <screenshot type=\"default\">
      <caption>A robot duel around the planet</caption>
      <image>${ND_HOMEPAGE}screenshots/duel.png</image>
    </screenshot>
  </screenshots>")
  set(ND_COPYRIGHT_SOURCE "Source: ${ND_HOMEPAGE}\n")
else()
  set(ND_METAINFO_LINKS "<!-- No homepage yet: configure with -DND_HOMEPAGE=https://.../ -->")
  set(ND_COPYRIGHT_SOURCE "")
endif()

set(ND_DIST ${PROJECT_SOURCE_DIR}/dist)
set(ND_GENERATED ${PROJECT_BINARY_DIR}/generated)

configure_file(${PROJECT_SOURCE_DIR}/cmake/novaduel_version.hpp.in
               ${ND_GENERATED}/novaduel_version.hpp @ONLY)
target_include_directories(novaduel_hostlib PUBLIC ${ND_GENERATED})
target_include_directories(novaduel_serverlib PUBLIC ${ND_GENERATED})

if(NOT TARGET novaduel)
  return()
endif()

find_program(ND_SCDOC scdoc REQUIRED)
find_program(ND_GZIP gzip REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Dates for the generated files, from the one release date, so a rebuild gives the same bytes.
execute_process(COMMAND date -u -d ${ND_RELEASE_DATE} +%s OUTPUT_VARIABLE ND_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -R -d ${ND_RELEASE_DATE} OUTPUT_VARIABLE ND_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The licence as the body of a machine-readable Debian copyright file: each line indented by one
# space, an empty line as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ND_LICENSE_LINES)
set(ND_LICENSE_TEXT "")
foreach(line IN LISTS ND_LICENSE_LINES)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND ND_LICENSE_TEXT " ${line}\n")
endforeach()
string(STRIP "${ND_LICENSE_TEXT}" ND_LICENSE_TEXT)
set(ND_LICENSE_TEXT " ${ND_LICENSE_TEXT}")

configure_file(${ND_DIST}/novaduel.6.scd.in ${ND_GENERATED}/novaduel.6.scd @ONLY)
configure_file(${ND_DIST}/novaduel-server.6.scd.in ${ND_GENERATED}/novaduel-server.6.scd @ONLY)
configure_file(${ND_DIST}/${ND_APP_ID}.metainfo.xml.in ${ND_GENERATED}/${ND_APP_ID}.metainfo.xml
               @ONLY)
configure_file(${ND_DIST}/changelog.in ${ND_GENERATED}/changelog @ONLY)
configure_file(${ND_DIST}/copyright.in ${ND_GENERATED}/copyright @ONLY)

add_custom_command(
  OUTPUT ${ND_GENERATED}/novaduel.6 ${ND_GENERATED}/novaduel.6.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ND_RELEASE_EPOCH} ${ND_SCDOC}
          < novaduel.6.scd > novaduel.6
  COMMAND ${ND_GZIP} -9nf -k novaduel.6
  DEPENDS ${ND_GENERATED}/novaduel.6.scd
  WORKING_DIRECTORY ${ND_GENERATED}
  COMMENT "Manual page novaduel.6")
add_custom_command(
  OUTPUT ${ND_GENERATED}/novaduel-server.6 ${ND_GENERATED}/novaduel-server.6.gz
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ND_RELEASE_EPOCH} ${ND_SCDOC}
          < novaduel-server.6.scd > novaduel-server.6
  COMMAND ${ND_GZIP} -9nf -k novaduel-server.6
  DEPENDS ${ND_GENERATED}/novaduel-server.6.scd
  WORKING_DIRECTORY ${ND_GENERATED}
  COMMENT "Manual page novaduel-server.6")
add_custom_command(
  OUTPUT ${ND_GENERATED}/changelog.gz
  COMMAND ${ND_GZIP} -9nf -k changelog
  DEPENDS ${ND_GENERATED}/changelog
  WORKING_DIRECTORY ${ND_GENERATED})

set(ND_ICON_SIZES 16 22 24 32 48 64 128 256)
set(ND_ICONS ${ND_GENERATED}/icons/scalable/${ND_APP_ID}.svg)
foreach(size IN LISTS ND_ICON_SIZES)
  list(APPEND ND_ICONS ${ND_GENERATED}/icons/${size}x${size}/${ND_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${ND_ICONS}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/icons/make_icons.py
          ${PROJECT_SOURCE_DIR} ${ND_GENERATED}/icons
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/icons/make_icons.py
          ${PROJECT_SOURCE_DIR}/src/data/ship_images.cpp
          ${PROJECT_SOURCE_DIR}/src/data/planet_frames.cpp
  COMMENT "Icons from the ship and planet images")
add_custom_target(novaduel_dist ALL
  DEPENDS ${ND_GENERATED}/novaduel.6.gz ${ND_GENERATED}/novaduel-server.6.gz
          ${ND_GENERATED}/changelog.gz ${ND_ICONS})

# Two packages from one build: the game, and the match server (CPack components). Everything
# installed without a component is the game's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME game)

# novaduel-sheets stays out: it draws contact sheets for whoever edits the image tables, and
# is of no use to a player.
# Debian keeps games in /usr/games: the package is built with ND_INSTALL_GAMESDIR=games.
set(ND_INSTALL_GAMESDIR ${CMAKE_INSTALL_BINDIR}
    CACHE STRING "Where novaduel goes, under the prefix")
install(TARGETS novaduel RUNTIME DESTINATION ${ND_INSTALL_GAMESDIR})
# A stripped install (CPack's) also drops the compiler's notes, as Debian's own tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ND_INSTALL_GAMESDIR}/novaduel\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
install(FILES ${ND_DIST}/${ND_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ND_GENERATED}/${ND_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS ND_ICON_SIZES)
  install(FILES ${ND_GENERATED}/icons/${size}x${size}/${ND_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${ND_GENERATED}/icons/scalable/${ND_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ND_GENERATED}/novaduel.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${ND_DIST}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME novaduel)
# The licence goes in as the Debian copyright file, which holds its whole text.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${ND_GENERATED}/copyright ${ND_GENERATED}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The match server's package: the program, its systemd unit (never started by the package) and
# its manual page, with the same licence and changelog.
install(TARGETS novaduel-server RUNTIME DESTINATION ${ND_INSTALL_GAMESDIR} COMPONENT server)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ND_INSTALL_GAMESDIR}/novaduel-server\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT server)
# Under the prefix, so that an install into ~/.local needs no root: /usr/lib/systemd/system in
# the package, where systemd looks too.
install(FILES ${ND_DIST}/novaduel-server.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${ND_GENERATED}/novaduel-server.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6
        COMPONENT server)
install(FILES ${ND_GENERATED}/copyright ${ND_GENERATED}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/novaduel-server COMPONENT server)

# The Debian package: `cpack -G DEB` in the build folder. The dependencies are worked out by
# dpkg-shlibdeps from the libraries the program links, never written here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME novaduel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ND_MAINTAINER}")
set(CPACK_PACKAGE_VENDOR "NOVADUEL project")
# Each package's first line is its summary (CPack would put one summary before both).
set(ND_GAME_SUMMARY "real-time space duel for two players at one keyboard")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "NOVADUEL re-creates a 1980s PC space duel in 640 x 200 two-colour graphics
with PC-speaker sound. Each ship has photon torpedoes and a phaser, impulse
engines, a cloak, a hyperspace jump, and a shield and an energy store between
which it can shift units. Either ship can be flown by a robot; an optional
planet drains shields and an optional gravity pulls everything inwards.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ND_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(ND_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ND_HOMEPAGE})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEBIAN_GAME_PACKAGE_NAME novaduel)
set(CPACK_DEBIAN_GAME_DESCRIPTION "${ND_GAME_SUMMARY}
${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME novaduel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION games)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "match server for NOVADUEL's networked games
Players of NOVADUEL meet by a room code on this server, which relays their
game through home routers and firewalls (UDP, or WebSocket where UDP is
blocked) and lets spectators watch. It runs no game itself. A systemd unit
is included; the package does not start it.")
include(CPack)

# The icons test reads the icons this build draws.
if(TARGET novaduel_tests)
  add_dependencies(novaduel_tests novaduel_dist)
  target_compile_definitions(novaduel_tests PRIVATE ND_ICON_DIR="${ND_GENERATED}/icons")
endif()
