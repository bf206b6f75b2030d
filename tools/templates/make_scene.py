#!/usr/bin/env python3
"""Writes the game's scene (assets/Scene/Game.json) and its clips (assets/Clips/GameAll, Mask,
Hand, HandRate, NewPlay).

The scene is one template: camera, play background, the board home, the controller object
"GameAll" with its sound sources and the interface canvas below it (so that the controller's clips
reach every panel by a path from "GameAll"). Panels slide and fade: every clip that shows a panel
moves it in from an offset and raises the alpha of every picture and label inside it; every clip
that hides one does the reverse and switches it off at the end. This script and the modules beside
it are their source (scene_nodes: the node helpers and clips; scene_screens: the campaign's screens;
scene_create and scene_groups: the two modes' screens and clips; scene_clips: the other clips); run
it after changing the layout and commit what it writes.
"""
import json
import os
import sys

# The modules beside this script are imported from here: no compiled copies of them are left in
# the source tree.
sys.dont_write_bytecode = True

from scene_clips import CLIP_NAMES, game_clips, hand_clips, mask_clips, newplay_clips, rate_clips  # noqa: E402
from scene_create import create_hud, create_screen, edits_panel, win_clips, win_create_card  # noqa: E402
from scene_groups import (GROUP_CLIPS, group_component, group_fields, group_screens,  # noqa: E402
                          internet_clips, standings_clips)
from scene_nodes import CANVAS, GA, index, node  # noqa: E402
from scene_screens import (hand, home, loading, mask, play_hud, promotion, rating, result,  # noqa: E402
                           settings, sound, top_bar)

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
# --out DIR writes the same files under DIR instead (the tests compare them with the committed ones).
if "--out" in sys.argv:
    ROOT = sys.argv[sys.argv.index("--out") + 1]


def scene():
    canvas = node("Canvas", [{"type": "Canvas"}], [
        home(), create_screen(), create_hud(), play_hud(), top_bar(), result(), win_create_card(), *group_screens(), mask(),
        settings(), rating(), promotion(), loading(), hand(),
    ])
    game_all = node("GameAll", [
        {"type": "GameAll",
         "RePlayAD": False, "GoLevel": 0, "TimeEndInGrop": 60,
         "CandyHome": "CandyHome", "CandyCardHome": "CandyCardHome",
         "coinTmText": CANVAS + "/TopBar/coinTmText",
         "MyName": CANVAS + "/Home/MyName",
         "MyNameInSettings": CANVAS + "/Settings/MyNameInSettings",
         "LevelText": CANVAS + "/Home/LevelText",
         "Stars": CANVAS + "/Home/Stars",
         "ScoreImage": CANVAS + "/Home/Stars/ScoreImage",
         "CreateInHome": CANVAS + "/Home/CreateInHome",
         "MultiplayerInHome": CANVAS + "/Home/MultiplayerInHome",
         "Stares": [CANVAS + "/Result/COMPLETE/" + s for s in
                    ("Star1", "Star2", "Star3", "Small1", "Small2", "Small3")],
         "COMPLETE": CANVAS + "/Result/COMPLETE",
         "FAILED": CANVAS + "/Result/FAILED",
         "LevelInPlayText": CANVAS + "/Result/LevelInPlayText",
         "ReplayCoins": CANVAS + "/Result/FAILED/ReplayCoins",
         "NotReady": CANVAS + "/Result/FAILED/NotReady",
         "Reward": CANVAS + "/Result/FAILED/Reward",
         "RewardAd01": CANVAS + "/Result/FAILED/Reward/RewardAd01",
         "RewardAd02": CANVAS + "/Result/FAILED/Reward/RewardAd02",
         "HomeNotice": CANVAS + "/Home/HomeNotice",
         "DataNotice": CANVAS + "/Home/DataNotice",
         "StarFill": CANVAS + "/Home/Stars/Bar/Fill",
         "StarCount": CANVAS + "/Home/Stars/StarCount",
         "RoundLevelText": CANVAS + "/Round/RoundLevelText",
         "RoundHint": CANVAS + "/Round/Hint",
         "ringLeft": CANVAS + "/Round/ringLeft",
         "ringRight": CANVAS + "/Round/ringRight",
         "hand": CANVAS + "/Hand",
         "MyKart": [CANVAS + "/Create/Slots/Slot%d" % k for k in range(1, 7)],
         "AllLevelButtons": CANVAS + "/Create/Levels",
         "CreateLevelText": CANVAS + "/Create/CreateLevelText",
         "CreateNotice": CANVAS + "/CreateGame/CreateNotice",
         "WinCreateCard": CANVAS + "/WinCreateCard",
         "ImageWinCreateCard": CANVAS + "/WinCreateCard/Window/ImageWinCreateCard",
         "vibrate": CANVAS + "/Settings/VibrationRow/vibrate",
         "HandRate": CANVAS + "/HandRate",
         "NewPlay": CANVAS + "/Wordrain/NewPlay",
         "Audio_Play": GA + "/Audio_Play", "Audio_Wood": GA + "/Audio_Wood", "Audio_Kart": GA + "/Audio_Kart", **group_fields()},
        {"type": "Animation", "clips": ["Clips/GameAll/" + c for c in CLIP_NAMES + GROUP_CLIPS]},
        group_component(),
        {"type": "AudioSource", "clip": "Audio/Unlock", "group": "sound"},
        # Keys and gamepads: turn, drop, back, the focus ring, mute.
        {"type": "DesktopControls"},
    ], [
        sound("Audio_Play", "Audio/Click"),
        sound("Audio_Wood", "Audio/Candyhit"),
        sound("Audio_Kart", "Audio/CardTurn"),
        node("Music", [{"type": "AudioSource", "clip": "Audio/Music", "group": "musicVol", "loop": True,
                        "play_on_start": True}]),
        node("AdsInitializer", [{"type": "AdsInitializer"}]),
        node("Volumes", [{"type": "SliderButton", "soundSlider": CANVAS + "/Settings/SoundRow/soundSlider",
                          "musicSlider": CANVAS + "/Settings/MusicRow/musicSlider"}]),
        canvas,
    ])
    return node("Game", [], [
        node("Main Camera", [{"type": "Camera", "ortho_size": 10}], position=[0, 0, -10]),
        node("BackgroundPlay", [{"type": "SpriteRenderer", "sprite": "Sprites/BackgroundPlay",
                                 "size": [11.25, 20], "order": -100}]),
        node("CandyHome", [{"type": "InterstitialAds"},
                           {"type": "RewardedAds", "GameAll": GA, "AllLevelButtons": CANVAS + "/Create/Levels"},
                           {"type": "AudioSource", "clip": "Audio/Win", "group": "sound"}], position=[0, 0, 0]),
        node("CandyCardHome", [{"type": "AudioSource", "clip": "Audio/CardDrop", "group": "sound"}]),
        game_all,
    ])


def write(path, data):
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    s = scene()
    for child in s["children"]:  # paths from the root, as template references name them
        index(child, child["name"])
    write("Scene/Game.json", s)
    write("Prefab/EditsPanel.json", edits_panel())
    for folder, clips in (("GameAll", game_clips()), ("Mask", mask_clips()), ("Hand", hand_clips()),
                          ("HandRate", rate_clips()), ("NewPlay", newplay_clips()),
                          ("WinCreateCard", win_clips()), ("Standings", standings_clips()),
                          ("Internet", internet_clips())):
        for name, clip in clips.items():
            write("Clips/%s/%s.json" % (folder, name), clip.json())


if __name__ == "__main__":
    main()
