"""Create mode: the screen of create levels and the player's six card slots, the editor's heads-up
display, the panel of a new proven card, the level-authoring tool's strip; and their clips.
"""
from scene_nodes import (CANVAS, GA, INK, WHITE, Clip, blocker, clicks, full_rect, image, node, rect,
                         round_button, text, wide_button)


CREATE_LEVELS = 24   # create levels 1..24 in the list; level 0 is the guided first card
SLOT_W, SLOT_H = 150, 250
# Slot 1 stands where the create screen's hint hand taps, (-175, -150).
SLOTS = [(-175, -150), (0, -150), (175, -150), (-175, -420), (0, -420), (175, -420)]


def create_screen():
    lock = lambda: node("Lock", [rect((24, 24), (40, 40)), image("Sprites/Lock", raycast=False)])
    levels = []
    for n in range(1, CREATE_LEVELS + 1):
        col, row = (n - 1) % 6, (n - 1) // 6
        levels.append(node("L%d" % n, [rect((-250 + 100 * col, 430 - 96 * row), (84, 84)), image("Sprites/ButtonWide"),
                                       clicks((GA, "AllLevel(%d)" % n), (GA, "AudioPlay"))], [
            node("Face", [rect((0, 0), (84, 84))], [
                node("Text", [rect((0, 2), (80, 50)), text("%02d" % n, 34, WHITE, True)]),
                lock(),
            ]),
        ]))
    slots = []
    for k, (x, y) in enumerate(SLOTS, start=1):
        slots.append(node("Slot%d" % k, [rect((x, y), (SLOT_W, SLOT_H)), image("", [0.72, 0.7, 0.78, 1]),
                                         clicks((GA, "PlayAnimationCreateGame(%d)" % k), (GA, "AudioPlay"))], [
            node("Number", [rect((-52, 104), (40, 36)), text(str(k), 28, INK, True)]),
            node("Empty", [rect((0, 0), (90, 90)), text("+", 90, WHITE, True)]),
        ]))
    return node("Create", [full_rect()], [
        node("Back", [full_rect(), image("Sprites/Background")]),
        round_button("Home", "ButtonBack", (-300, 580), [(GA, "PlayAnimationCreateGameToHome")]),
        node("Title", [rect((0, 580), (420, 80)), text("CREATE", 60, INK, True)]),
        node("Levels", [rect((0, 0), (720, 1280))], levels),
        node("CreateLevelText", [rect((0, 60), (500, 60)), text("LEVEL 01", 44, INK, True)]),
        node("Caption", [rect((0, 5), (660, 40)),
                         text("tap a slot to build a card; unlock levels with a video", 24, INK, False, 1, "DejaVuSans")]),
        node("Slots", [rect((0, 0), (720, 1280))], slots),
    ], active=False)


def create_hud():
    # Over the editor's board: the world shows through; the card turns about (0, 320).
    return node("CreateGame", [full_rect()], [
        round_button("Back", "ButtonBack", (-300, 590), [(GA, "PlayAnimationCreateGameBack")]),
        node("Hint", [rect((40, 604), (560, 40)),
                      text("drag the handles, paint with a colour, tap the card", 24, INK, False, 1, "DejaVuSans")]),
        node("Testing", [rect((40, 604), (560, 40)),
                         text("test: turn the card, tap its centre to drop", 26, [0.75, 0.2, 0.3, 1], True, 1, "DejaVuSans")],
             active=False),
        node("CreateNotice", [rect((0, 110), (680, 90)),
                              text("", 24, [0.75, 0.15, 0.25, 1], True, 1, "DejaVuSans")], active=False),
    ], active=False)


def win_create_card():
    share = CANVAS + "/WinCreateCard"
    return node("WinCreateCard", [full_rect(), {"type": "Animation", "clips": [
        "Clips/WinCreateCard/WinCreateCard", "Clips/WinCreateCard/GoWin"]}, {"type": "ToShare"}], [
        node("Window", [full_rect()], [
            blocker(),
            node("Panel", [rect((0, 0), (560, 760)), image("Sprites/Panel", raycast=False)]),
            node("Ribbon", [rect((0, 350), (560, 112)), image("Sprites/PanelHeader", raycast=False)],
                 [node("Text", [rect((0, 6), (460, 70)), text("NEW CARD", 52, WHITE, True)])]),
            node("ImageWinCreateCard", [rect((0, 40), (300, 500)), image("", WHITE, raycast=False)]),
            node("Text", [rect((0, -245), (500, 40)), text("proven in one direction: kept!", 26, INK, False, 1, "DejaVuSans")]),
            wide_button("Ok", "OK", (-180, -315), [(GA, "PlayAnimationWinCreateCard(true)")], width=160, font_size=34),
            wide_button("Share", "SHARE", (0, -315), [(share, "takeScreenShotAndShare")], width=160, font_size=34),
            wide_button("Groups", "GROUPS", (180, -315), [(GA, "PlayAnimationGoWin")], width=160, font_size=30),
        ], active=False),
    ])


def edits_panel():
    """The level-authoring tool's strip (a designer's build, --edit-levels): it is placed on the
    canvas by the tool, and its buttons call the tool on the object named "GameAll"."""
    def step(name, caption, x, op):
        return node(name, [rect((x, 590), (110, 70)), image("Sprites/ButtonWide"),
                           {"type": "UiButton", "click_target_names": [GA], "click_operations": [op]}],
                    [node("Text", [rect((0, 2), (100, 50)), text(caption, 30, WHITE, True)])])
    return node("EditsPanel", [full_rect()], [
        step("Back10", "-10", -290, "Back10"), step("Back", "-1", -170, "Back"),
        node("Level", [rect((0, 590), (200, 70)), text("01", 48, INK, True)]),
        step("Next", "+1", 170, "Next"), step("Next10", "+10", 290, "Next10"),
        node("Help", [rect((0, 530), (680, 36)),
                      text("campaign level in the editor: test it, the level string goes to the log", 22, INK, False, 1,
                           "DejaVuSans")]),
    ])


def create_clips(c):
    # Home and the create screen swap; the top bar (coins) is not shown in create mode.
    # Also played when the win panel closes over the editor: home leaves without being switched
    # on first, so it fades away only when it was on screen.
    k = Clip(0.6)
    k.move("Canvas/Home", 0, 0.4, (0, 0), (0, 400))
    k.fade("Home", 0, 0.4, 1, 0)
    k.curve("Canvas/Home", "active", [(0.4, 0)])
    k.off("TopBar")
    k.off("CreateGame")
    k.show("Create", 0.1, 0.6, (0, -300))
    c["HomeToCreateGame"] = k
    k = Clip(0.6)
    k.hide("Create", 0, 0.4, (0, -300))
    k.curve("Canvas/TopBar", "active", [(0, 1)])
    k.show("Home", 0.2, 0.6, (0, 400))
    c["CreateGameToHome"] = k
    # Into the editor: the create screen leaves, the board is built when the clip ends.
    for name, start_off in (("CreateGame", "Create"), ("ChooseKartToCreate", "Create"), ("GoCreateGame", "Create")):
        k = Clip(0.5)
        k.hide(start_off, 0, 0.4, (0, 300))
        k.off("Home")
        k.off("TopBar")
        k.show("CreateGame", 0.1, 0.5, (0, 160))
        k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
        k.curve("Canvas/CreateGame/Testing", "active", [(0, 0)])
        k.event(0.5, "PlayAnimationToCreateGame")
        c[name] = k
    k = Clip(0.5)
    k.hide("CreateGame", 0, 0.3, (0, 160))
    k.show("Create", 0.1, 0.5, (0, 300))
    c["CreateGameBack"] = k
    # A test begins: the notice goes, the test's line comes; the card may be dropped at the end.
    k = Clip(0.4)
    k.curve("Canvas/CreateGame/CreateNotice", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Hint", "active", [(0, 0)])
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 1)])
    k.curve("Canvas/CreateGame/Testing", "scale", [(0, 0.6, 0.6), (0.25, 1.1, 1.1), (0.4, 1, 1)])
    k.event(0.4, "KartInCreatePlay")
    c["TestBuild"] = k
    k = Clip(0.3)
    k.curve("Canvas/CreateGame/Testing", "active", [(0, 1), (0.3, 0)])
    k.curve("Canvas/CreateGame/Hint", "active", [(0.3, 1)])
    c["ReturnBuild"] = k


def win_clips():
    c = {}
    win = CANVAS + "/WinCreateCard/Window"
    k = Clip(0.7)
    k.curve("Window", "active", [(0, 1)])
    k.curve("Window/Panel", "scale", [(0, 0.5, 0.5), (0.45, 1.05, 1.05), (0.6, 1, 1)])
    k.curve("Window/ImageWinCreateCard", "scale", [(0, 0, 0), (0.3, 0, 0), (0.55, 1.1, 1.1), (0.7, 1, 1)])
    k.window_fade(win, shown=True)
    c["WinCreateCard"] = k
    k = Clip(0.4)
    k.window_fade(win, shown=False)
    k.curve("Window/Panel", "scale", [(0, 1, 1), (0.4, 0.7, 0.7)])
    k.curve("Window", "active", [(0, 1), (0.4, 0)])
    c["GoWin"] = k
    return c
