# Included by ctest after the discovered tests of ui_worker_tests: gives each of them the labels
# "ui" and "threads".
if(ui_worker_tests_TESTS)
  set_tests_properties(${ui_worker_tests_TESTS} PROPERTIES LABELS "ui;threads")
endif()
