target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/appearance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette.cpp
)
