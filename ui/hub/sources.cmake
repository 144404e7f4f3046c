target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/feature_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identity_setting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stack_page.cpp
)
