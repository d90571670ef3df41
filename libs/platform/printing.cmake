# Printing: the printing commands' bodies and timing, the CUPS printer list,
# the headless and test back ends (dv_printing), and the desktop window's back
# end on WebKitGTK (dv_print_window).
find_package(Cups REQUIRED)

dv_library(dv_printing
  SOURCES
    src/print_channel.cc
    src/print_commands.cc
    src/print_cups.cc
    src/print_fake.cc
    src/print_headless.cc
    src/print_timer.cc
  DEPS dv_core dv_platform
  PRIVATE_DEPS Cups::Cups)
target_include_directories(dv_printing PRIVATE src)

dv_library(dv_print_window
  SOURCES src/print_window.cc
  DEPS dv_printing dv_desktop_shell)

dv_tests(dv_printing_tests
  SOURCES
    tests/print_commands_test.cc
    tests/print_cups_test.cc
  DEPS dv_printing)
