if(QINGLUAN_BUILD_UI)
  # Opening the diary and the newspaper with a month of entries, and the frames of a ten-draw.
  qingluan_add_bench(NAME daily_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/daily_bench.cpp
    DEPENDS qingluan_ui_test_support)
endif()
