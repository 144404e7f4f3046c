target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/search_page.cpp
)
