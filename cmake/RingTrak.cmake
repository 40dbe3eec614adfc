# Shared build settings and the test helper.

option(RINGTRAK_WERROR "Treat warnings in our code as errors" OFF)
set(SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")

add_compile_options(-Wall -Wextra)
if(RINGTRAK_WERROR)
  add_compile_options(-Werror)
endif()
if(SANITIZE)
  add_compile_options(-fsanitize=${SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${SANITIZE})
endif()

# Every test runs headless, in the C locale's UTF-8 variant, never against the
# user's own display or settings.
set(RINGTRAK_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "LANG=C.UTF-8"
  "RINGTRAK_BIN_DIR=${RINGTRAK_BIN_DIR}")

# add_unit_test(NAME <name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>])
function(add_unit_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "${RINGTRAK_TEST_ENVIRONMENT}" TIMEOUT ${T_TIMEOUT})
endfunction()
