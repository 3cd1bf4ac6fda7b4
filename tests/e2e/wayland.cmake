# The shipped program as a Wayland client of a private weston: on an output with a seat (weston's
# X11 backend inside a private Xvfb, which gives the compositor a pointer xdotool can drive) and on
# weston's headless backend, which offers no seat.
add_executable(e2e_wayland_tests wayland_test.cpp)
target_link_libraries(e2e_wayland_tests PRIVATE quillmar_gui quillmar_gui_test_support quillmar_test_support
                                                GTest::gtest_main)
# Screenshots are kept in the build tree, to look at after a run.
target_compile_definitions(e2e_wayland_tests PRIVATE
  QUILLMAR_LAUNCHER="$<TARGET_FILE:quillmar-launcher>"
  SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_dependencies(e2e_wayland_tests quillmar-launcher)
gtest_discover_tests(e2e_wayland_tests PROPERTIES LABELS e2e DISCOVERY_TIMEOUT 60)
