# A player's sessions with the shipped launcher binary under Xvfb against the local release
# server (tools/release-server), reached through the proxy the server runs. The first test makes
# the demo release in this build tree; the player tests need it.
set(quillmar_e2e_release ${CMAKE_CURRENT_BINARY_DIR}/demo-release)
add_test(NAME e2eMakeDemoRelease
         COMMAND ${PROJECT_SOURCE_DIR}/tools/make-demo-release ${quillmar_e2e_release}
                 --host ${QUILLMAR_DOWNLOAD_HOST} --client-mb 8 --cache-mb 4)
set_tests_properties(e2eMakeDemoRelease PROPERTIES LABELS e2e FIXTURES_SETUP e2eDemoRelease)

# The session every player test runs in: the display, the release server, the launcher, the clicks.
add_library(quillmar_e2e_player_session STATIC player_session.cpp)
target_include_directories(quillmar_e2e_player_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quillmar_e2e_player_session PUBLIC quillmar_window_test_support quillmar_gui_test_support
                                                         quillmar_test_support)
target_compile_definitions(quillmar_e2e_player_session PUBLIC
  E2E_LAUNCHER="$<TARGET_FILE:quillmar-launcher>"
  E2E_RELEASE_SERVER="$<TARGET_FILE:release-server>"
  E2E_RELEASE_DIR="${quillmar_e2e_release}"
  E2E_SCREENSHOT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  E2E_WEBSITE_HOST="${QUILLMAR_WEBSITE_HOST}"
  E2E_DOWNLOAD_HOST="${QUILLMAR_DOWNLOAD_HOST}"
  E2E_MANIFEST_HOST="${QUILLMAR_MANIFEST_HOST}"
  E2E_ADOPTIUM_API_HOST="${QUILLMAR_ADOPTIUM_API_HOST}")

add_executable(e2e_player_tests player_flow_test.cpp)
target_link_libraries(e2e_player_tests PRIVATE quillmar_e2e_player_session nlohmann_json::nlohmann_json
                                               OpenSSL::Crypto GTest::gtest_main)
add_dependencies(e2e_player_tests quillmar-launcher release-server)
gtest_discover_tests(e2e_player_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED e2eDemoRelease DISCOVERY_TIMEOUT 60)
