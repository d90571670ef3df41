# The front end: built with npm, then packed into the program as a table of
# Brotli-compressed files (target dv_assets).
set(DV_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(DV_UI_DIST ${CMAKE_CURRENT_BINARY_DIR}/ui-dist)
# Only the program and the tests that load the real page need the built
# front end (dv_assets): every library, the unit tests and the type generator
# configure and build without npm on the PATH.
find_program(DV_NPM npm PATHS ENV PATH NO_DEFAULT_PATH)
if(NOT DV_NPM)
  message(STATUS "npm is not on the PATH: the front end, and so the program and the tests that load its page, "
                 "cannot be built here")
  set(DV_NPM sh -c "echo 'npm is not on the PATH: it builds the front end' >&2; exit 1" npm)
endif()

# npm ci only when the lock file changes. The stamp sits inside node_modules,
# which npm ci replaces, so every build folder shares one install.
set(DV_NPM_CI_STAMP ${DV_UI_DIR}/node_modules/.dv-npm-ci.stamp)
add_custom_command(
  OUTPUT ${DV_NPM_CI_STAMP}
  COMMAND ${DV_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${DV_NPM_CI_STAMP}
  DEPENDS ${DV_UI_DIR}/package-lock.json ${DV_UI_DIR}/package.json
  WORKING_DIRECTORY ${DV_UI_DIR}
  COMMENT "Installing the front end's npm packages"
  VERBATIM)

file(GLOB_RECURSE DV_UI_SOURCES CONFIGURE_DEPENDS ${DV_UI_DIR}/src/* ${DV_UI_DIR}/public/*)
set(DV_UI_BUILD_STAMP ${CMAKE_CURRENT_BINARY_DIR}/ui-build.stamp)
add_custom_command(
  OUTPUT ${DV_UI_BUILD_STAMP}
  BYPRODUCTS ${DV_UI_DIST}/licenses.json
  COMMAND ${DV_NPM} run --silent build -- --outDir ${DV_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${DV_UI_BUILD_STAMP}
  DEPENDS ${DV_NPM_CI_STAMP} ${DV_UI_SOURCES} ${DV_UI_DIR}/index.html ${DV_UI_DIR}/vite.config.ts
          ${DV_UI_DIR}/tsconfig.json
  WORKING_DIRECTORY ${DV_UI_DIR}
  COMMENT "Building the front end"
  VERBATIM)
# The package takes the build's list of bundled licences (cmake/Packaging.cmake).
set(DV_UI_DIST ${DV_UI_DIST} PARENT_SCOPE)

add_executable(dv_asset_pack tools/asset_pack.cc)
target_link_libraries(dv_asset_pack PRIVATE PkgConfig::BROTLI)

set(DV_ASSET_TABLE ${CMAKE_CURRENT_BINARY_DIR}/asset_table.cc)
add_custom_command(
  OUTPUT ${DV_ASSET_TABLE}
  COMMAND dv_asset_pack ${DV_UI_DIST} ${DV_ASSET_TABLE}
  DEPENDS dv_asset_pack ${DV_UI_BUILD_STAMP}
  COMMENT "Packing the front end into the asset table"
  VERBATIM)

dv_library(dv_assets
  SOURCES ${DV_ASSET_TABLE}
  DEPS dv_platform)

dv_tests(dv_assets_tests
  SOURCES tests/assets_test.cc
  DEPS dv_assets PkgConfig::BROTLI)

if(DV_BUILD_TESTS)
  # The front end's own unit tests (Vitest).
  add_test(NAME ui_unit_tests COMMAND ${DV_NPM} test --silent WORKING_DIRECTORY ${DV_UI_DIR})

  # The page in Debian's Chromium against the program started headless.
  find_program(DV_NODE node PATHS ENV PATH NO_DEFAULT_PATH)
  if(NOT DV_NODE)
    set(DV_NODE sh -c "echo 'node is not on the PATH: it runs the browser tests' >&2; exit 1" node)
  endif()
  add_test(NAME ui_browser_tests
    COMMAND ${DV_NODE} tests/browser/run.mjs $<TARGET_FILE:dunmara-veyl>
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # First-run setup, the recovery key, sign-in and the lock screen.
  add_test(NAME ui_sign_in_browser_tests
    COMMAND ${DV_NODE} tests/browser/sign_in.mjs $<TARGET_FILE:dunmara-veyl>
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_sign_in_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # The Lab settings screen: a change saved and seen again after a reload.
  add_test(NAME ui_lab_settings_browser_tests
    COMMAND ${DV_NODE} tests/browser/lab_settings.mjs $<TARGET_FILE:dunmara-veyl>
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_lab_settings_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # The starter catalogue, the price list and the test editor's formula check.
  add_test(NAME ui_catalog_browser_tests
    COMMAND ${DV_NODE} tests/browser/catalog.mjs $<TARGET_FILE:dunmara-veyl>
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_catalog_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # The Staff screen and the frame; screenshots of every built screen at
  # 1320 x 840 and 1024 x 680 go to the build folder's "screenshots".
  add_test(NAME ui_staff_browser_tests
    COMMAND ${DV_NODE} tests/browser/staff.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_staff_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Booking, the lab board and the order page, photographed at both sizes.
  add_test(NAME ui_orders_browser_tests
    COMMAND ${DV_NODE} tests/browser/orders.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_orders_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Quality control: materials, runs with their rule answers and the chart.
  add_test(NAME ui_qc_browser_tests
    COMMAND ${DV_NODE} tests/browser/qc.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_qc_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Results: the sheet, verification and the printed report, photographed.
  add_test(NAME ui_results_browser_tests
    COMMAND ${DV_NODE} tests/browser/results.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_results_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # The result sheet as values are typed: ranges, flags, calculated values,
  # text in numeric rows and the message bar, photographed mid-typing.
  add_test(NAME ui_result_sheet_browser_tests
    COMMAND ${DV_NODE} tests/browser/result_sheet.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_result_sheet_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Payments, refunds, the printed bill and the collection, photographed at both sizes.
  add_test(NAME ui_billing_browser_tests
    COMMAND ${DV_NODE} tests/browser/billing.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_billing_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
endif()

# Exports, support and updates in the browser: the full export, the support
# file and the board's CSV, photographed at both sizes.
if(TEST ui_qc_browser_tests)
  add_test(NAME ui_data_browser_tests
    COMMAND ${DV_NODE} tests/browser/data.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_data_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Analyzers: configured in Settings, a simulated result accepted in the queue.
  add_test(NAME ui_analyzers_browser_tests
    COMMAND ${DV_NODE} tests/browser/analyzers.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_analyzers_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Backups: back up, hide a warning, test, restore, and a first-run restore.
  add_test(NAME ui_backup_browser_tests
    COMMAND ${DV_NODE} tests/browser/backup.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_backup_browser_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # The analytics dashboard: figures, charts, heat map and refunds.
  add_test(NAME ui_analytics_browser_tests
    COMMAND ${DV_NODE} tests/browser/analytics.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_analytics_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # Settings: its sections, the audit log, My account with a drawn signature,
  # and tube labels read back by zbarimg.
  find_program(DV_ZBARIMG_UI zbarimg REQUIRED)
  find_program(DV_PDFTOPPM pdftoppm REQUIRED)
  add_test(NAME ui_settings_browser_tests
    COMMAND ${DV_NODE} tests/browser/settings.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_settings_browser_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # What is printed, as Chromium prints it: the bill on every paper, the report
  # and the tube labels measured for print, their pages kept as pictures.
  add_test(NAME ui_printing_browser_tests
    COMMAND ${DV_NODE} tests/browser/printing.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_printing_browser_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # A long lab name: the sign-in form, the header and the letterhead, photographed.
  add_test(NAME ui_lab_name_browser_tests
    COMMAND ${DV_NODE} tests/browser/lab_name.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_lab_name_browser_tests PROPERTIES TIMEOUT 180 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
  # A front desk's day: the scan box, tubes collected by Enter, a pasted long
  # name at the smallest window and money on every screen, photographed.
  add_test(NAME ui_desk_browser_tests
    COMMAND ${DV_NODE} tests/browser/desk.mjs $<TARGET_FILE:dunmara-veyl> ${CMAKE_BINARY_DIR}/screenshots
    WORKING_DIRECTORY ${DV_UI_DIR})
  set_tests_properties(ui_desk_browser_tests PROPERTIES TIMEOUT 240 ENVIRONMENT "${DV_TEST_ENV_TOOLKIT}")
endif()
