target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/daily_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/daily_widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diary_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gacha.cpp
  ${CMAKE_CURRENT_LIST_DIR}/newspaper_page.cpp
)
