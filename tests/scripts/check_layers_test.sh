#!/usr/bin/env bash
# The layering check fails on what it exists to catch and passes on the real tree:
#  - every public operation of the store's classes (store/*.h) is sorted below into writers,
#    operations of the services that own the data, and reads or cache settings, so a new writer
#    cannot join the store unnoticed;
#  - each writer called from a screen, injected into a copy of the tree, fails the check;
#  - a service's own operation called from a screen does not;
#  - an include that points upwards fails it.
set -uo pipefail
src=$(cd "${1:?usage: check_layers_test.sh SOURCE_DIR}" && pwd)

writers=(save_table save_table_in_background update_rows update_rows_in_background
  finish_background_writes append_to_list update_chat_field remove_table save_message
  save_messages delete_messages set_private write_file_atomic save_message_index keep_row_texts
  store_messages fold_journals rewrite_messages)
# Operations of SettingService and UserService: screens change settings and the profile this way.
service_ops=(set_setting remove_setting store_unannounced save_settings load_settings save_user set_nickname
  set_avatar add_gacha_tickets deduct_gacha_tickets check_daily_login set_operator_initiator
  send_operator_initiated_message start set_auto_chat_settings set_identity set)
# Reads, paths, pure helpers and the cache's own settings.
readers=(load_table read_table load_messages read_messages read_message_rows messages_by_key
  get_next_id get_next_message_id table_exists list_tables message_digest read_digest known_digest
  prepare_digests count_messages_on_day beijing_day_of messages_table message_index_path
  is_safe_chat_id root data_dir path_of assets operator_template fallback_operators
  default_redeem_codes assemble_table set_message_cache_budget set_cache_enabled cache_enabled
  drop_message_cache files_parsed find parse_row get_setting get_string get_int get_double get_bool
  get_nickname get_gender get_bio get_avatar get_gacha_tickets auto_chat_settings get_identity
  get raw has  # the typed settings' readers
  from_json peek peek_order timestamp_of to_json to_json_whole from_user is_group
  member_ids_as_stored muted_members_as_stored likes_as_stored stored_id id_as_stored name_or
  avatar_or from_card member_count_as_stored key_id rows put erase  # the records' own, in memory
  check_table has_journal base background_bytes_written set_journal_threshold
  first_start append fold drop  # the journal's, behind Database (screens may not include its header)
  write_default_files upgrade record record_path perform_all  # the first run's and the writer's, behind Database too
  current insert slot restamp forget drop_messages clear set_message_budget set_enabled enabled
  read stamp_of tree)  # the table cache's, behind Database too

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The public member functions declared in store/*.h (four-space indented, in a public section).
public_ops() {
  for f in "$src"/store/*.h; do
    awk '/^(class|struct) [A-Za-z_]+[^;]*$/ { sec = ($1 == "class") ? "priv" : "pub"; next }
         /^ *public:/ { sec = "pub"; next }
         /^ *(private|protected):/ { sec = "priv"; next }
         /^};/ { sec = ""; next }
         sec == "pub"' "$f"
  done | grep -vE '^\s*//' |
    grep -oP '^ {4}(?! )(?:static\s+|\[\[nodiscard\]\]\s+|const\s+|virtual\s+)*[\w:<>,]+(?:<[^()]*>)?[\s&*]+\K[a-z_]+(?=\()' |
    sort -u
}

known=" ${writers[*]} ${service_ops[*]} ${readers[*]} "
found=$(public_ops)
[[ -n "$found" ]] || fail "no operations found in store/*.h (the parser no longer fits the headers)"
for op in $found; do
  [[ "$known" == *" $op "* ]] || fail "store operation $op is not sorted in $0: a writer joins \
the list in scripts/check-layers.sh and here"
done
for w in "${writers[@]}"; do
  grep -q "\b$w\b" <<<"$found" || fail "writer $w is no longer declared in store/*.h"
done

if ! out=$(bash "$src/scripts/check-layers.sh" 2>&1); then
  fail "the real tree fails the check: $out"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in "$src"/*/; do
  name=$(basename "$d")
  case "$name" in build* | assets | tests | bench | tools | docs | packaging | fuzz | cmake) continue ;; esac
  cp -r "$d" "$work/$name"
done
screen=$(cd "$work" && ls ui/*/*.cpp | head -1)
cp "$work/$screen" "$work/screen.orig"

# Appends a call to a screen's source in the copy and runs the check there.
check_with_call() {
  cp "$work/screen.orig" "$work/$screen"
  printf '\nvoid injected_call(ql::AppContext& app) { app.%s; }\n' "$1" >>"$work/$screen"
  (cd "$work" && bash scripts/check-layers.sh 2>&1)
}

for w in "${writers[@]}"; do
  if out=$(check_with_call "database().$w(\"chats.json\", {})"); then
    fail "a screen calling $w passes the check"
  elif [[ "$out" != *"$w"* ]]; then
    fail "the check failed on $w without naming it: $out"
  fi
  # Spaced out as a formatter never would.
  if check_with_call "database() . $w (\"chats.json\")" >/dev/null; then
    fail "a screen calling '$w (' passes the check"
  fi
done
for op in set_setting save_user; do
  out=$(check_with_call "settings().$op(\"x\", 1)") || fail "a screen calling $op fails: $out"
done
cp "$work/screen.orig" "$work/$screen"

printf '#include "ui/pages.h"\n' >>"$work/store/database.h"
if (cd "$work" && bash scripts/check-layers.sh >/dev/null 2>&1); then
  fail "store/ including ui/ passes the check"
fi

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "layering check: ${#writers[@]} writers caught, service operations allowed, upward include caught"
