#!/usr/bin/env python3
"""Writes the shipped skins resources/Skins/<name>.skinres from template.qss and the colours below,
so the three skins style the same controls. Run after changing either:
    python3 scripts/skins/make-skins.py"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', 'resources', 'Skins')
T = open(os.path.join(HERE, 'template.qss')).read()
skins = {
 'Black': dict(title='"Black": light text on near-black surfaces, blue accent',
   bg='#1f1f1f', page='#242424', text='#e8e8e8', muted='#c8c8c8', disabled='#7a7a7a', panel='#262626', line='#3a3a3a',
   border='#4d4d4d', input='#141414', inputText='#f0f0f0', button='#2f2f2f', buttonText='#f0f0f0', buttonBorder='#555555',
   hover='#333c48', accent='#3b6ea5', accentLight='#5b8fd0', accentText='#ffffff', groupTitle='#8fb6e6',
   view='#161616', viewAlt='#1c1c1c', grid='#2e2e2e', itemHover='#26303c', header='#2b2b2b', headerText='#d8d8d8',
   menu='#2a2a2a', menuBorder='#4a4a4a', separator='#444444', tipBg='#2d2d2d', tipText='#f0f0f0',
   track='#1a1a1a', handle='#4a4a4a', progress='#101010', progressText='#ffffff', tone='light', indicator='#6a6a6a', chunk='#3b6ea5',
   aboutBg='#000000', aboutFrame='#5a5a5a', aboutText='#ff4040', aboutLink='#5ea2ff', aboutLinkHover='#9cc6ff'),
 'Light': dict(title='"Light": dark text on white and light grey surfaces, blue accent',
   bg='#f3f3f3', page='#fbfbfb', text='#1e1e1e', muted='#3c3c3c', disabled='#8c8c8c', panel='#e9e9e9', line='#cfcfcf',
   border='#b4b4b4', input='#ffffff', inputText='#111111', button='#fdfdfd', buttonText='#1e1e1e', buttonBorder='#b0b0b0',
   hover='#e3edf8', accent='#3b6ea5', accentLight='#3b6ea5', accentText='#ffffff', groupTitle='#2c5588',
   view='#ffffff', viewAlt='#f6f8fa', grid='#e2e2e2', itemHover='#e8f0fa', header='#ececec', headerText='#2a2a2a',
   menu='#ffffff', menuBorder='#bdbdbd', separator='#d6d6d6', tipBg='#fffbe6', tipText='#1e1e1e',
   track='#efefef', handle='#c2c2c2', progress='#ffffff', progressText='#111111', tone='dark', indicator='#8a8a8a', chunk='#9cc3ee',
   aboutBg='#ffffff', aboutFrame='#b4b4b4', aboutText='#c62828', aboutLink='#1a56b8', aboutLinkHover='#0d3a80'),
 'Blue': dict(title='"Blue": dark navy text on pale blue surfaces, deep blue bars and selection',
   bg='#dde8f5', page='#edf3fa', text='#10243e', muted='#1e3a5f', disabled='#6f819a', panel='#c4d8f0', line='#8eaed4',
   border='#8eaed4', input='#ffffff', inputText='#0c1e35', button='#f4f8fd', buttonText='#10243e', buttonBorder='#7fa2cc',
   hover='#cfe0f4', accent='#2a5d9f', accentLight='#2a5d9f', accentText='#ffffff', groupTitle='#1f4c85',
   view='#ffffff', viewAlt='#f2f7fc', grid='#d6e3f2', itemHover='#e3eefa', header='#c6d9ef', headerText='#10243e',
   menu='#f7faff', menuBorder='#8eaed4', separator='#c3d5ea', tipBg='#fdfdf0', tipText='#10243e',
   track='#e4edf7', handle='#9cb9dc', progress='#ffffff', progressText='#0c1e35', tone='dark', indicator='#6f93bf', chunk='#8fbbe9',
   aboutBg='#0f2a4d', aboutFrame='#5c84b8', aboutText='#ffd27a', aboutLink='#9fd0ff', aboutLinkHover='#d4ebff',
   statusBg='#2a5d9f', statusText='#ffffff'),
}
for name, v in skins.items():
    v.setdefault('barText', v['text']); v.setdefault('barHover', v['hover']); v.setdefault('barTone', v['tone'])
    v.setdefault('statusBg', v['panel']); v.setdefault('statusText', v['barText'])
    open(os.path.join(OUT, name + '.skinres'), 'w').write(T % v)
