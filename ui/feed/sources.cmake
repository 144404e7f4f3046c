target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/comment_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dynamic_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dynamic_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dynamic_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feed_common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feed_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publish_dynamic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reminder_list.cpp
)
