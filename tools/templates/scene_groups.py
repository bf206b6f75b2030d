"""Group mode: the multiplayer screen (the day's six groups), the standings of one group, the card
chooser, the match's heads-up display and the name keyboard; their clips, and the fields of the two
controllers that point into them.
"""
from scene_create import SLOT_H, SLOT_W, SLOTS
from scene_nodes import (CANVAS, GA, GOLD, INK, WHITE, Clip, blocker, clicks, full_rect, image, node, rect,
                         round_button, text, wide_button)
from scene_screens import rings


DARK = [0.16, 0.12, 0.26, 0.92]
CYAN = [0.5, 1, 1, 1]
GREY = [0.85, 0.85, 0.85, 1]
ALERT = [0.8, 0.2, 0.25, 1]
GROUP_SLOTS = [(-165, 190), (165, 190), (-165, -40), (165, -40), (-165, -270), (165, -270)]
ROW_TOP, ROW_STEP = 390, 62
KEY_ROWS = ["1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"]
GROUP_CLIPS = ["Multiplayer", "MultiplayerToHome", "OpenGrops", "BackToGrops", "ChooseKart",
               "ChooseKartToPlay", "ChooseKartToBack", "ToPlayGameInGrop", "ReturnToMyGrop",
               "ToPlayStartInGrop", "SetMyName", "NextSetMyName"]
MP = CANVAS + "/Multiplayer"
ST = CANVAS + "/Standings"
CH = CANVAS + "/Chooser"


def animated_label(name, t, pos, size, width, color, clips, bold=True, align=1):
    return node(name, [rect(pos, (width, size * 1.3)), text(t, size, color, bold, align),
                       {"type": "Animation", "clips": ["Clips/Standings/" + c for c in clips]}])


def multiplayer_screen():
    slots = []
    for k, (x, y) in enumerate(GROUP_SLOTS):
        slots.append(node("Slot%d" % k, [rect((x, y), (290, 200)), image("Sprites/ButtonWide"),
                                          clicks((GA, "PlayAnimationOpenGrop(%d)" % k), (GA, "AudioPlay"))], [
            node("Count", [rect((0, 2), (200, 70)), text("-", 60, WHITE, True)]),
            node("Title", [rect((0, 52), (240, 40)), text("GROUP %d" % (k + 1), 28, WHITE, True)]),
            node("Caption", [rect((0, -40), (240, 30)), text("players", 22, WHITE, False, 1, "DejaVuSans")]),
        ]))
    return node("Multiplayer", [full_rect(), {"type": "Multiplayer"}], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationMultiplayerToHome")]),
        node("Title", [rect((0, 580), (420, 80)), text("GROUPS", 60, INK, True)]),
        node("LevelGrop", [rect((0, 495), (400, 56)), text("LEVEL 01", 40, INK, True)]),
        wide_button("NameButton", "YOUR NAME", (0, 410), [(GA, "SetMyName")], width=300, height=76, font_size=30),
        node("DayCaption", [rect((0, 352), (508, 32)), text("time left today", 22, INK, False, 1, "DejaVuSans")]),
        # The bar: its marker moves from the right end (508) to the left (0) as the UTC day passes.
        node("DayBar", [rect((0, 310), (508, 48)), image("Sprites/Slider", raycast=False)], [
            node("TheRestOfTheTime", [rect((508, -24), (18, 48), anchor=(0, 1)), image("", GOLD, raycast=False)]),
        ]),
        node("Slots", [rect((0, 0), (720, 1280))], slots),
        node("Caption", [rect((0, -410), (660, 40)),
                         text("up to ten players a group; new groups every day", 24, INK, False, 1, "DejaVuSans")]),
        node("Internet", [rect((0, -425), (620, 120)), image("Sprites/Panel"),
                          {"type": "Animation", "clips": ["Clips/Internet/Blink"], "default_clip": "Blink"}], [
            node("Icon", [rect((-190, 0), (200, 44)), text("offline", 34, ALERT, True)]),
            node("Text", [rect((-120, -36), (340, 30)), text("the groups cannot be reached", 20, INK, False, 1, "DejaVuSans")]),
            wide_button("Retry", "RETRY", (180, 0), [(GA, "ViweGrops")], width=200, height=76, font_size=30),
        ], active=False),
    ], active=False)


def standings_row(i):
    y = ROW_TOP - ROW_STEP * i
    return node("Player%d" % i, [rect((0, y), (660, 56))], [
        node("Back", [rect((0, 0), (660, 56)), image("", DARK, raycast=False)]),
        node("Number", [rect((-300, 0), (40, 40)), text(str(i + 1), 26, GREY, True)]),
        node("Name", [rect((-268, 0), (330, 44), pivot=(0, 0.5)), text("", 26, GREY, False, 0, "DejaVuSans")]),
        node("Divider", [rect((80, 0), (4, 40)), image("", [1, 1, 1, 0.25], raycast=False)]),
        animated_label("Score", "0", (150, 0), 28, 120, GREY, ["Score", "ScoreFinsh"]),
        animated_label("Win", "0", (235, 0), 28, 60, GREY, ["WinPlayer"]),
        animated_label("Lose", "0", (295, 0), 28, 60, GREY, ["LosePlayer"]),
        node("Joined", [rect((-318, 0), (12, 44)), image("", [0.1, 0.27, 0.36, 0.75], raycast=False),
                        {"type": "Animation", "clips": ["Clips/Standings/Joined"]}]),
    ], active=False)


def standings_screen():
    header = lambda name, t, x: node(name, [rect((x, 425), (120, 34)), text(t, 22, GREY, True)])
    return node("Standings", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("BackButton", "ButtonBack", (-300, 580), [(GA, "PlayAnimationBackToGrops")]),
        node("GroupTitle", [rect((0, 580), (420, 80)), text("GROUP 1", 56, INK, True)]),
        node("Board", [rect((0, 100), (680, 720)), image("", [0.1, 0.07, 0.18, 0.85], raycast=False)]),
        header("HName", "PLAYER", -200), header("HScore", "SCORE", 150), header("HWin", "WON", 235),
        header("HLose", "LOST", 295),
        node("List", [rect((0, 0), (720, 1280))], [standings_row(i) for i in range(10)]),
        node("Ties", [rect((0, -270), (660, 34)),
                      text("equal scores: the earlier join stands higher", 22, INK, False, 1, "DejaVuSans")]),
        node("GroupNotice", [rect((0, -320), (660, 40)), text("", 28, ALERT, True, 1, "DejaVuSans")], active=False),
        node("ButtonJoin", [rect((0, -410), (320, 96)), image("Sprites/ButtonWide"),
                            clicks((GA, "PlayAnimationChooseKart(0)"), (GA, "AudioPlay"))],
             [node("Text", [rect((0, 4), (300, 66)), text("JOIN", 40, WHITE, True)])]),
        node("ButtonPlay", [rect((0, -410), (320, 96)), image("Sprites/ButtonWide"),
                            clicks((GA, "ToPlayGameInGrop"), (GA, "AudioPlay"))],
             [node("Text", [rect((0, 4), (300, 66)), text("Play", 40, WHITE, True)])], active=False),
        node("Hint", [rect((0, -500), (660, 34)),
                      text("play each player's card before the clock runs out", 22, INK, False, 1, "DejaVuSans")]),
    ], active=False)


def chooser_screen():
    cards = []
    for k, (x, y) in enumerate(SLOTS):
        cards.append(node("Kart%d" % k, [rect((x, y), (SLOT_W, SLOT_H)), image("", [0.72, 0.7, 0.78, 1]),
                                          clicks((GA, "AfterChooseKart(%d)" % k), (GA, "AudioPlay"))], [
            node("Number", [rect((-52, 104), (40, 36)), text(str(k + 1), 28, INK, True)]),
            node("Empty", [rect((0, 0), (90, 90)), text("+", 90, WHITE, True)]),
        ], tag="N"))
    return node("Chooser", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationMultiplayerToHome")]),
        node("Title", [rect((0, 580), (460, 80)), text("YOUR CARD", 56, INK, True)]),
        wide_button("Down", "<", (-230, 300), [(GA, "PlayAnimationChooseKart(-1)")], width=96, height=84, font_size=44),
        node("ChooseKartLevel", [rect((0, 300), (300, 60)), text("LEVEL 01", 44, INK, True)]),
        wide_button("Up", ">", (230, 300), [(GA, "PlayAnimationChooseKart(1)")], width=96, height=84, font_size=44),
        node("Caption", [rect((0, 40), (660, 64)),
                         text("tap a card to join with it;\nan empty slot opens the editor", 24, INK, False, 1, "DejaVuSans")]),
        node("Slots", [rect((0, 0), (720, 1280))], cards),
    ], active=False)


def group_round_hud():
    return node("GroupRound", [full_rect()], [
        node("Clock", [rect((0, 585), (300, 100)), image("Sprites/PanelHeader", raycast=False)]),
        node("Textime", [rect((0, 590), (260, 80)), text("1:00", 60, WHITE, True)]),
        node("Versus", [rect((-120, 500), (80, 40)), text("vs", 28, INK, True)]),
        node("AnotherName", [rect((40, 500), (320, 40)), text("", 28, INK, True, 1, "DejaVuSans")]),
        *rings(),
        node("Hint", [rect((0, 90), (660, 44)), text("drag to turn, tap the centre to drop", 26, INK, False, 1, "DejaVuSans")]),
    ], active=False)


def keyboard_screen():
    keys = []
    for r, row in enumerate(KEY_ROWS):
        x0 = -(len(row) - 1) * 64 / 2
        for i, ch in enumerate(row):
            keys.append(node("Key_" + ch, [rect((x0 + 64 * i, 60 - 84 * r), (58, 74)), image("Sprites/ButtonWide"),
                                           clicks((GA, "KeyboardSelect(%s)" % ch), (GA, "AudioPlay"))],
                             [node("Text", [rect((0, 4), (50, 50)), text(ch, 34, WHITE, True)])]))
    keys.append(wide_button("Key_Space", "SPACE", (-130, -290), [(GA, "KeyboardSelect( )")], width=260, height=80, font_size=30))
    keys.append(wide_button("Key_Del", "DEL", (80, -290), [(GA, "KeyboardDel")], width=140, height=80, font_size=30))
    keys.append(wide_button("Key_Ok", "OK", (235, -290), [(GA, "KeyboardClose")], width=140, height=80, font_size=30))
    return node("Keyboard", [full_rect()], [
        blocker(),
        node("Panel", [rect((0, -20), (700, 820)), image("Sprites/Panel", raycast=False)]),
        node("Ribbon", [rect((0, 380), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
             [node("Text", [rect((0, 6), (460, 70)), text("YOUR NAME", 52, WHITE, True)])]),
        node("Field", [rect((0, 240), (560, 84)), image("", [1, 1, 1, 0.9], raycast=False)]),
        node("InputKeyboard", [rect((0, 240), (540, 70)), text("", 44, INK, True, 1, "DejaVuSans")]),
        node("KeyboardNotice", [rect((0, 160), (620, 40)), text("", 26, ALERT, True, 1, "DejaVuSans")], active=False),
        node("Keys", [rect((0, 0), (720, 1280))], keys),
    ], active=False)


def group_screens():
    return [multiplayer_screen(), standings_screen(), chooser_screen(), group_round_hud(),
            node("ChooseKartHome", [full_rect()]), keyboard_screen()]


def group_fields():
    return {
        "Textime": CANVAS + "/GroupRound/Textime",
        "ButtonGrop": [MP + "/Slots/Slot%d" % k for k in range(6)],
        "ChooseKart": [CH + "/Slots/Kart%d" % k for k in range(6)],
        "ChooseKartLevel": CH + "/ChooseKartLevel",
        "ChooseKartHome": CANVAS + "/ChooseKartHome",
        "InputKeyboard": CANVAS + "/Keyboard/InputKeyboard",
        "KeyboardNotice": CANVAS + "/Keyboard/KeyboardNotice",
    }


def group_component():
    rows = [ST + "/List/Player%d" % i for i in range(10)]
    return {"type": "DatabaseViweGrops",
            "ButtonJoin": ST + "/ButtonJoin", "ButtonPlay": ST + "/ButtonPlay", "join": ST + "/ButtonJoin",
            "Player": rows, "Name": [r + "/Name" for r in rows], "Score": [r + "/Score" for r in rows],
            "Win": [r + "/Win" for r in rows], "Lose": [r + "/Lose" for r in rows],
            "JoinedInPlayer": [r + "/Joined" for r in rows],
            "TmText": [MP + "/Slots/Slot%d/Count" % k for k in range(6)],
            "AnotherName": CANVAS + "/GroupRound/AnotherName", "LevelGrop": MP + "/LevelGrop",
            "TheRestOfTheTime": MP + "/DayBar/TheRestOfTheTime", "Internet": MP + "/Internet",
            "GroupNotice": ST + "/GroupNotice", "GroupTitle": ST + "/GroupTitle"}


def group_clips(c):
    group_panels = ("Standings", "Chooser", "GroupRound", "Keyboard")
    # Onto the day's groups, from home or from create mode's win panel; the calendar starts at once.
    k = Clip(0.5)
    for p in ("Home", "TopBar", "Create", "CreateGame") + group_panels:
        k.off(p)
    k.show("Multiplayer", 0, 0.5, (0, -200))
    k.event(0, "ViweGrops")
    k.event(0.5, "AfterPlayAnimationMultiplayer")
    c["Multiplayer"] = k
    k = Clip(0.6)
    k.hide("Multiplayer", 0, 0.4, (0, -200))
    k.off("Chooser")
    k.curve("Canvas/TopBar", "active", [(0, 1)])
    k.show("Home", 0.1, 0.6, (0, 400))
    c["MultiplayerToHome"] = k
    for name, out, into, dx in (("OpenGrops", "Multiplayer", "Standings", 720),
                                ("BackToGrops", "Standings", "Multiplayer", -720),
                                ("ChooseKartToBack", "Chooser", "Multiplayer", -720)):
        k = Clip(0.5)
        k.hide(out, 0, 0.35, (-dx, 0))
        k.show(into, 0.1, 0.5, (dx, 0))
        if "Chooser" not in (out, into):
            k.off("Chooser")
        c[name] = k
    for name, out, into in (("ChooseKart", "Standings", "Chooser"), ("ChooseKartToPlay", "Chooser", "Standings")):
        k = Clip(0.5)
        k.hide(out, 0, 0.35, (0, 300))
        k.show(into, 0.1, 0.5, (0, -300))
        c[name] = k
    # Into a match: the group board is placed, then the opponent's card is built on it.
    k = Clip(0.6)
    k.hide("Standings", 0, 0.3, (0, 300))
    k.show("GroupRound", 0.1, 0.5, (0, 160))
    k.curve("Canvas/GroupRound/Textime", "scale", [(0.3, 0.6, 0.6), (0.5, 1.2, 1.2), (0.6, 1, 1)])
    k.event(0.05, "ToPlayLevelInGrops")
    k.event(0.4, "ToPlayInGropStart")
    c["ToPlayGameInGrop"] = k
    k = Clip(0.6)
    k.hide("GroupRound", 0, 0.3, (0, 160))
    k.show("Standings", 0.2, 0.6, (0, 300))
    c["ReturnToMyGrop"] = k
    k = Clip(0.4)
    k.curve("Canvas/GroupRound/Textime", "scale", [(0, 1, 1), (0.2, 1.25, 1.25), (0.4, 1, 1)])
    c["ToPlayStartInGrop"] = k
    k = Clip(0.4)
    k.show("Keyboard", 0, 0.4, (0, -300))
    c["SetMyName"] = k
    k = Clip(0.4)
    k.hide("Keyboard", 0, 0.4, (0, -300))
    c["NextSetMyName"] = k
    # From the chooser's empty slot into the editor: the chooser leaves, not the create screen.
    k = Clip(0.5)
    k.hide("Chooser", 0, 0.4, (0, 300))
    for p in ("Home", "TopBar", "Multiplayer", "Standings"):
        k.off(p)
    k.show("CreateGame", 0.1, 0.5, (0, 160))
    k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 0)])
    k.event(0.5, "PlayAnimationToCreateGame")
    c["ChooseKartToCreate"] = k


def standings_clips():
    c = {}
    k = Clip(0.4)
    k.curve("", "scale", [(0, 1, 1), (0.15, 1.8, 1.8), (0.4, 1, 1)])
    k.curve("", "alpha", [(0, 0.3), (0.2, 1)])
    c["Joined"] = k
    for name in ("WinPlayer", "LosePlayer", "ScoreFinsh"):
        k = Clip(0.35)
        k.curve("", "scale", [(0, 1, 1), (0.15, 1.4, 1.4), (0.35, 1, 1)])
        c[name] = k
    k = Clip(0.04)
    k.curve("", "scale", [(0, 1.15, 1.15), (0.04, 1, 1)])
    c["Score"] = k
    return c


def internet_clips():
    k = Clip(1.2, loop=True)
    k.curve("Icon", "alpha", [(0, 1), (0.6, 0.25), (1.2, 1)])
    return {"Blink": k}
