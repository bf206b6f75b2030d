// The name keyboard: the player's group name typed on the game's own keys (A-Z, 0-9, a blank),
// checked by the word filter when confirmed. A refused name is not saved: the old one stays and
// the keyboard says why.
#include "controller/game_all.hpp"
#include "groups/name_entry.hpp"
#include "groups/word_filter.hpp"
#include "platform/engine.hpp"
#include "platform/settings_store.hpp"

namespace qt {

void GameAll::SetMyName() {
    if (typed_name_.empty() && My_Name != "NEW PLAYER") typed_name_ = My_Name;
    set_label(InputKeyboard, typed_name_);
    show(KeyboardNotice, false);
    play_clip("SetMyName");
}

void GameAll::KeyboardSelect(std::string_view Key) {
    typed_name_ = groups::KeyboardSelect(typed_name_, Key);
    set_label(InputKeyboard, typed_name_);
    set_label(MyNameInSettings, typed_name_);
    show(KeyboardNotice, false);
}

void GameAll::KeyboardDel() {
    typed_name_ = groups::KeyboardDel(typed_name_);
    set_label(InputKeyboard, typed_name_);
    set_label(MyNameInSettings, typed_name_);
    show(KeyboardNotice, false);
}

void GameAll::KeyboardClose() {
    static const groups::FilterEn filter;
    const groups::NameDecision d = groups::KeyboardClose(typed_name_, My_Name, filter);
    if (!d.accepted) {
        set_label(KeyboardNotice, d.reason);
        show(KeyboardNotice, true);
        set_label(MyNameInSettings, My_Name);
        return;
    }
    My_Name = d.name;
    engine().prefs().set_string("MyName", My_Name);
    set_label(MyName, My_Name);
    set_label(MyNameInSettings, My_Name);
    show(KeyboardNotice, false);
    play_clip("NextSetMyName");
}

}  // namespace qt
