#!/bin/sh
# Saved progress for the group screenshots: create mode and groups open, the guided first card
# kept in slot 1 of create level 1. Usage: docs/screens/groups_setup.sh DATA_DIR
set -e
dir="$1"
rm -rf "$dir" && mkdir -p "$dir"
sqlite3 "$dir/settings.db" <<'SQL'
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;
INSERT INTO settings VALUES ('levelupNum', 6), ('LevelNum', 1), ('SceneNum', 1), ('OpenButton', 2),
  ('wordrain', 1), ('LevelCreate', 1), ('1MyKart', 1),
  ('1MyKart1', '3RDDDDDDDRDDDDDDDBBDDDDDDBDDDDDDDBODDDDDDODDDDDDDOGDDDDDDGDDDDDDDGDDDDDDDDDDDDDBDRDDD');
SQL
