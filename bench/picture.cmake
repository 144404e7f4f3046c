if(QINGLUAN_BUILD_UI)
  # A 12-megapixel photo (and 2 and 24): the preview and the stored picture; sending one in the
  # real app; scrolling a chat of 500 pictures.
  qingluan_add_bench(NAME picture_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp
    DEPENDS qingluan_ui qingluan_qt)
endif()
