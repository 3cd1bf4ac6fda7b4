# The shipped launcher built with a publisher's key, in a real window: the program of
# quillmar-launcher linked once more with a build configuration that carries a key made here,
# everything else the same objects. Two releases are made for it by the fixture tests: one signed
# with that key, and a later one signed with a key the launcher does not carry.
find_program(QUILLMAR_OPENSSL_PROGRAM openssl REQUIRED)
set(quillmar_e2e_keys ${CMAKE_CURRENT_BINARY_DIR}/signing-keys)
foreach(key publisher stranger)
  # Made once per build tree; the private keys are the owner's alone, as a publisher keeps one.
  if(NOT EXISTS ${quillmar_e2e_keys}/${key}.pem)
    execute_process(
      COMMAND sh -c "umask 077 && mkdir -p \"$1\" && \"$2\" genpkey -algorithm ed25519 -out \"$1/$3.pem\""
              sh ${quillmar_e2e_keys} ${QUILLMAR_OPENSSL_PROGRAM} ${key}
      RESULT_VARIABLE made ERROR_VARIABLE why)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "cannot make the end-to-end signing key ${quillmar_e2e_keys}/${key}.pem: ${why}")
    endif()
  endif()
  execute_process(COMMAND ${QUILLMAR_OPENSSL_PROGRAM} pkey -in ${quillmar_e2e_keys}/${key}.pem -pubout
                          -out ${quillmar_e2e_keys}/${key}.pub.pem
                  RESULT_VARIABLE made ERROR_VARIABLE why)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot write the public half of ${quillmar_e2e_keys}/${key}.pem: ${why}")
  endif()
endforeach()

quillmar_add_build_config(e2e_publisher_build_config ${quillmar_e2e_keys}/publisher.pub.pem)
# The build configuration's object comes before the libraries on the link line, so the one inside
# quillmar_app (the same symbols) is never pulled in.
add_executable(quillmar-launcher-signed ${PROJECT_SOURCE_DIR}/launcher/main.cpp
                                        $<TARGET_OBJECTS:e2e_publisher_build_config>)
target_link_libraries(quillmar-launcher-signed PRIVATE quillmar_ui)

set(quillmar_e2e_signed_release ${CMAKE_CURRENT_BINARY_DIR}/signed-release)
set(quillmar_e2e_stranger_release ${CMAKE_CURRENT_BINARY_DIR}/stranger-release)
add_test(NAME e2eMakeSignedRelease
         COMMAND ${PROJECT_SOURCE_DIR}/tools/make-demo-release ${quillmar_e2e_signed_release}
                 --host ${QUILLMAR_DOWNLOAD_HOST} --cache-mb 1
                 --sign-key ${quillmar_e2e_keys}/publisher.pem --sequence 20)
# The next release: another client, a higher number, and the wrong key.
add_test(NAME e2eMakeStrangerRelease
         COMMAND ${PROJECT_SOURCE_DIR}/tools/make-demo-release ${quillmar_e2e_stranger_release}
                 --host ${QUILLMAR_DOWNLOAD_HOST} --cache-mb 1 --client-mb 1 --version demo-2
                 --sign-key ${quillmar_e2e_keys}/stranger.pem --sequence 21)
set_tests_properties(e2eMakeSignedRelease e2eMakeStrangerRelease PROPERTIES LABELS e2e FIXTURES_SETUP e2eSignedReleases)

add_executable(e2e_signed_release_tests signed_release_test.cpp)
target_link_libraries(e2e_signed_release_tests PRIVATE quillmar_e2e_player_session OpenSSL::Crypto GTest::gtest_main)
target_compile_definitions(e2e_signed_release_tests PRIVATE
  E2E_SIGNED_LAUNCHER="$<TARGET_FILE:quillmar-launcher-signed>"
  E2E_PUBLISHER_PUBLIC_KEY="${quillmar_e2e_keys}/publisher.pub.pem"
  E2E_SIGNED_RELEASE_DIR="${quillmar_e2e_signed_release}"
  E2E_STRANGER_RELEASE_DIR="${quillmar_e2e_stranger_release}")
add_dependencies(e2e_signed_release_tests quillmar-launcher-signed release-server)
gtest_discover_tests(e2e_signed_release_tests PROPERTIES LABELS e2e FIXTURES_REQUIRED e2eSignedReleases
                     DISCOVERY_TIMEOUT 60)
