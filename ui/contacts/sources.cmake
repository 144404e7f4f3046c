target_sources(qingluan_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/archive_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/card_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contact_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contact_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contacts_pages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/greeting_choice.cpp
)
