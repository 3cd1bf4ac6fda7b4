# The Debian package as a player's machine gets it. The first test builds the .deb in this build
# tree as make package does: the package's own files (icons, compressed changelog and manual page;
# not part of ALL), then cpack, which builds what else is out of date first. The package tests
# then unpack it into a throwaway root, check its files, control fields and lintian's verdict, and
# start the unpacked program under Xvfb. Nothing is installed on the machine itself.
set(quillmar_deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
add_test(NAME packageBuildDeb
         COMMAND sh -c "rm -rf \"$0\" && \"$1\" --build \"$2\" --target quillmar_package_files && exec \"$3\" -G DEB --config \"$2/CPackConfig.cmake\" -B \"$0\""
                 ${quillmar_deb_dir} ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND})
set_tests_properties(packageBuildDeb PROPERTIES LABELS e2e FIXTURES_SETUP quillmarDeb TIMEOUT 1800)

add_executable(e2e_package_tests package_test.cpp)
target_link_libraries(e2e_package_tests PRIVATE quillmar_app quillmar_gui_test_support quillmar_test_support GTest::gtest_main)
target_compile_definitions(e2e_package_tests PRIVATE
  QUILLMAR_DEB_DIR="${quillmar_deb_dir}"
  BUILT_WEBSITE_HOST="${QUILLMAR_WEBSITE_HOST}"
  BUILT_DOWNLOAD_HOST="${QUILLMAR_DOWNLOAD_HOST}"
  BUILT_MANIFEST_HOST="${QUILLMAR_MANIFEST_HOST}"
  BUILT_ADOPTIUM_API_HOST="${QUILLMAR_ADOPTIUM_API_HOST}")
add_dependencies(e2e_package_tests quillmar-launcher)
gtest_discover_tests(e2e_package_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED quillmarDeb DISCOVERY_TIMEOUT 60)
