if(QINGLUAN_BUILD_UI)
  # A 12-megapixel photo: the preview and the stored picture with its thumbnail.
  qingluan_add_bench(NAME picture_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp
    DEPENDS qingluan_ui)
endif()
