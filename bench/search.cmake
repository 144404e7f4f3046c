# Search over a million messages: building the index, first screenful and count, keeping it up
# to date.
qingluan_add_bench(NAME search_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp
  DEPENDS qingluan_core qingluan_qt)
