# Shared build helpers.

function(qingluan_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>)
  if(QINGLUAN_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(QINGLUAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# qingluan_add_test(NAME name SOURCES a.cpp b.cpp DEPENDS lib... [QT|GUI|OWN_MAIN] [SANITIZED] [LABELS l...])
# QT: the test needs a Q(Core)Application; it gets the shared main that defaults to offscreen.
# OWN_MAIN: a Qt test whose sources bring their own main (a particular application class).
# SANITIZED: a Qt test that the sanitizer build runs as well.
# SOUND: the test plays into or records from the sound server; such tests run one at a time, as
# one would hear (or record) the other.
function(qingluan_add_test)
  cmake_parse_arguments(T "QT;GUI;OWN_MAIN;SANITIZED;SOUND" "NAME;TIMEOUT" "SOURCES;DEPENDS;LABELS" ${ARGN})
  # The sanitizer build covers the core and its services; Qt-based tests run in the normal build
  # unless they ask for it.
  if(QINGLUAN_SANITIZE AND (T_QT OR T_GUI OR T_OWN_MAIN) AND NOT T_SANITIZED)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_DEPENDS} GTest::gtest GTest::gmock)
  if(T_GUI)
    target_link_libraries(${T_NAME} PRIVATE qingluan_gui_test_main)
  elseif(T_QT)
    target_link_libraries(${T_NAME} PRIVATE qingluan_qt_test_main)
  elseif(T_OWN_MAIN)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  qingluan_warnings(${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(lock "")
  if(T_SOUND)
    set(lock RESOURCE_LOCK sound_server)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ${lock}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QINGLUAN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
