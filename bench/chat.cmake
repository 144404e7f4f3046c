qingluan_add_bench(NAME chat_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
# Redoing a turn: the newest turn found, warm and cold, and an answer switched, by chat size.
qingluan_add_bench(NAME turns_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/turns_bench.cpp
  DEPENDS qingluan_core qingluan_test_support)
