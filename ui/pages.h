#pragma once

namespace ql {

class SceneManager;

// Every page the stack can create, by name. Each screen module registers its own pages.
void register_all_pages(SceneManager& scenes);

void register_chat_pages(SceneManager& scenes);      // ChatDetail
void register_contact_pages(SceneManager& scenes);   // ContactsList, ContactsThanks, CardImport
void register_daily_pages(SceneManager& scenes);     // DiaryDetail, NewspaperPage, Gacha
void register_editor_pages(SceneManager& scenes);    // OperatorEdit, GroupEdit
void register_feed_pages(SceneManager& scenes);      // DynamicList, PublishDynamic, ...
void register_hub_pages(SceneManager& scenes);       // IdentitySetting
void register_memory_pages(SceneManager& scenes);    // ImpressionsPage
void register_settings_pages(SceneManager& scenes);  // ModelSetting, GroupAutoSetting, DataSetting
void register_velin_pages(SceneManager& scenes);     // SchedulePage, NotesListPage
void register_search_pages(SceneManager& scenes);    // SearchPage
void register_appearance_pages(SceneManager& scenes);  // AppearanceSetting, ShortcutsSetting

}  // namespace ql
