# The desktop window: GTK 3 and WebKitGTK (target dv_desktop_shell).
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)

dv_library(dv_desktop_shell
  SOURCES src/desktop_shell.cc src/dialog_request.cc
  DEPS dv_core PkgConfig::WEBKITGTK
  PRIVATE_DEPS dv_platform)
target_include_directories(dv_desktop_shell PRIVATE src)

if(DV_BUILD_TESTS)
  dv_tests(dv_desktop_shell_tests
    SOURCES tests/dialog_request_test.cc
    DEPS dv_desktop_shell)
  target_include_directories(dv_desktop_shell_tests PRIVATE src)

  add_executable(desktop_smoke tests/desktop_smoke.cc)
  target_link_libraries(desktop_smoke PRIVATE dv_desktop_shell dv_assets)

  find_program(DV_XVFB_RUN xvfb-run REQUIRED)
  # GTK and WebKit keep caches for the life of the process; leak reports of
  # them say nothing about this program.
  set(DV_DESKTOP_TEST_ENV "WEBKIT_DISABLE_DMABUF_RENDERER=1;${DV_TEST_ENV_TOOLKIT};NO_AT_BRIDGE=1")
  add_test(NAME desktop_window_smoke
    COMMAND ${DV_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
            $<TARGET_FILE:desktop_smoke> --screenshot ${CMAKE_CURRENT_BINARY_DIR}/desktop_smoke.png
            --restart-once ${CMAKE_CURRENT_BINARY_DIR}/desktop_smoke.restarted)
  set_tests_properties(desktop_window_smoke PROPERTIES ENVIRONMENT "${DV_DESKTOP_TEST_ENV}" TIMEOUT 180 RUN_SERIAL TRUE)

  # The Settings screen, a drawn signature and tube labels in the window,
  # against a stand-in handler.
  add_executable(desktop_settings_smoke tests/desktop_settings_smoke.cc)
  target_link_libraries(desktop_settings_smoke PRIVATE dv_desktop_shell dv_assets dv_core)
  add_test(NAME desktop_window_settings
    COMMAND ${DV_XVFB_RUN} -a -s "-screen 0 1600x1000x24"
            $<TARGET_FILE:desktop_settings_smoke> --screenshot ${CMAKE_CURRENT_BINARY_DIR}/desktop_settings_smoke.png)
  set_tests_properties(desktop_window_settings PROPERTIES ENVIRONMENT "${DV_DESKTOP_TEST_ENV}" TIMEOUT 180 RUN_SERIAL TRUE)

  # Without a display the window cannot be built: exit code 1 and the reason.
  add_test(NAME desktop_window_no_display
    COMMAND sh -c "out=$(env -u DISPLAY -u WAYLAND_DISPLAY \"$0\" 2>&1 >/dev/null); code=$?; echo \"$out\"; [ $code -eq 1 ] && printf '%s' \"$out\" | grep -q '^failed to start: '"
            $<TARGET_FILE:desktop_smoke>)
  set_tests_properties(desktop_window_no_display PROPERTIES ENVIRONMENT "${DV_DESKTOP_TEST_ENV}")
endif()
