# The Debian package a lab installs (scripts/package.sh): the program, its
# desktop entry and icon, and the licences of what it carries. Nothing here
# touches a lab's data folder or key store: the package has no maintainer
# scripts, so an upgrade or a removal leaves both as they are.
include(GNUInstallDirs)

# The program's version is written once, in app_info.h.
file(STRINGS ${PROJECT_SOURCE_DIR}/apps/desktop/include/dv/desktop/app_info.h dv_version_line
     REGEX "kAppVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" DV_APP_VERSION "${dv_version_line}")
if(NOT DV_APP_VERSION)
  message(FATAL_ERROR "no version in apps/desktop/include/dv/desktop/app_info.h")
endif()

set(DV_PACKAGE_ID in.dunmara.veyl)
set(DV_PACKAGE_DOC ${CMAKE_INSTALL_DATADIR}/doc/dunmara-veyl)

install(TARGETS dunmara-veyl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${DV_PACKAGE_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/ui/public/dunmara-mark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${DV_PACKAGE_ID}.svg)

# The copyright file from the front end's bundled licences, and the
# changelog Debian asks of every package, compressed as it expects.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(DV_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright)
set(DV_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
string(TIMESTAMP dv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(READ ${PROJECT_SOURCE_DIR}/packaging/changelog dv_changelog)
string(REPLACE "@VERSION@" "${DV_APP_VERSION}" dv_changelog "${dv_changelog}")
string(REPLACE "@DATE@" "${dv_changelog_date}" dv_changelog "${dv_changelog}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog "${dv_changelog}")
find_program(DV_GZIP gzip REQUIRED)
set(DV_SQLCIPHER_COPYRIGHT /usr/share/doc/libsqlcipher-dev/copyright)
add_custom_command(
  OUTPUT ${DV_COPYRIGHT} ${DV_CHANGELOG}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/copyright.py ${DV_UI_DIST}/licenses.json
          ${DV_SQLCIPHER_COPYRIGHT} ${DV_COPYRIGHT}
  COMMAND ${DV_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/copyright.py ${DV_UI_DIST}/licenses.json ${DV_SQLCIPHER_COPYRIGHT}
          ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog
  COMMENT "Writing the package's copyright file and changelog"
  VERBATIM)
add_custom_target(dv_package_docs ALL DEPENDS ${DV_COPYRIGHT} ${DV_CHANGELOG})
# The licences are written by the front end's build, which the program's
# asset table waits for.
add_dependencies(dv_package_docs dunmara-veyl)
install(FILES ${DV_COPYRIGHT} ${DV_CHANGELOG} DESTINATION ${DV_PACKAGE_DOC})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dunmara-veyl)
# A build for checks only is marked in its version (scripts/package.sh --test).
set(DV_PACKAGE_SUFFIX "" CACHE STRING "Appended to the package's version")
set(CPACK_PACKAGE_VERSION ${DV_APP_VERSION}${DV_PACKAGE_SUFFIX})
set(CPACK_PACKAGE_VENDOR "Dunmara Veyl")
set(CPACK_PACKAGE_CONTACT "Dunmara Veyl developers <support@dunmara-veyl.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "laboratory information system for a diagnostic lab")
set(CPACK_PACKAGE_DESCRIPTION
    "Dunmara Veyl runs one diagnostic laboratory from a single computer: the
front desk books orders with their bills, staff collect samples and enter
results by hand or from connected analyzers (ASTM, HL7), and a pathologist
releases the signed report. Around that it keeps the test catalogue,
quality control, users and their rights, an audit trail, GST bills,
analytics and encrypted backups. All data lives in one encrypted database
whose key is kept in the desktop's key store.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://support.dunmara-veyl.example/")
# Versioned dependencies on the shared libraries the program links, from
# their packages' own symbol files (dpkg-shlibdeps). SQLCipher is not among
# them: it is linked into the program (cmake/Dependencies.cmake), and the
# copyright file names it. xdg-open opens links and the update's installer;
# a key store keeps the database key.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, cups")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
