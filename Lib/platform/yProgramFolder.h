#pragma once
// The program folder: where Settings.ini, App.xml and the folders Languages, Plugins, Tasks,
// Skins and Downloads live. It is the running executable's folder, or KESTRUP_HOME when that
// environment variable is set (tests always set it). Always ends with "/".

#include <QString>

QString ProgramFolder();
