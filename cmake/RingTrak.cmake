# Shared build settings and the test helper.

option(RINGTRAK_WERROR "Treat warnings in our code as errors" OFF)
set(SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

# The desktop entry's id, which the window carries as its class.
set(RINGTRAK_APP_ID org.ringtrak.RingTrak)

add_compile_options(-Wall -Wextra)
if(RINGTRAK_WERROR)
  add_compile_options(-Werror)
endif()
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${SANITIZE})
endif()

# What a sanitizer build's tests run with, and the programs they start: the
# first fault ends the test with its stack, and the suppressions cover only
# what happens inside libraries not built with the sanitizer.
set(RINGTRAK_TEST_ENV "QT_QPA_PLATFORM=offscreen")
if(SANITIZE MATCHES "address|undefined")
  list(APPEND RINGTRAK_TEST_ENV
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/e2e/lsan-qt.supp")
endif()
if(SANITIZE MATCHES "thread")
  list(APPEND RINGTRAK_TEST_ENV
    "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/e2e/tsan-qt.supp:second_deadlock_stack=1")
endif()

# Every test program starts from tests/TestMain.cpp, which sets the test
# environment (offscreen Qt, C.UTF-8, RINGTRAK_BIN_DIR) before the tests run.

# add_unit_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
function(add_unit_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT TARGET ringtrak_test_main)
    add_library(ringtrak_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/TestMain.cpp)
    target_compile_definitions(ringtrak_test_main PRIVATE
      RINGTRAK_TEST_BIN_DIR="${RINGTRAK_BIN_DIR}")
    target_link_libraries(ringtrak_test_main PUBLIC GTest::gtest)
    if(SANITIZE MATCHES "thread")
      # Qt is not built with the sanitizer: the test programs, and the
      # programs they start, get the suppressions for what it cannot see
      # inside Qt.
      target_compile_definitions(ringtrak_test_main PRIVATE
        RINGTRAK_TSAN_SUPPRESSIONS="${CMAKE_SOURCE_DIR}/tests/e2e/tsan-qt.supp")
    endif()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ringtrak_test_main GTest::gtest GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${T_TIMEOUT})
  # The discovered tests take a list of variables only from a script of their
  # own, run after the discovery's (its properties lose the list's ';').
  list(LENGTH RINGTRAK_TEST_ENV count)
  if(count GREATER 1)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
    file(WRITE ${script}
      "if(${T_NAME}_TESTS)\n"
      "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${RINGTRAK_TEST_ENV}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()
