target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/impressions_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_pages.cpp
)
