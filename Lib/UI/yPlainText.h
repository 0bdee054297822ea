#pragma once
// Text that comes from outside (servers, pages, files, the system) is shown as written, never
// as markup: Qt takes any text that looks like HTML for rich text in message boxes, labels and
// tooltips, so "<b>9.9</b>" from an update list would be drawn bold and could restyle a
// question. Main thread only.

#include <QString>

class QWidget;

// A tooltip that shows AText literally (line breaks kept).
QString PlainToolTip(const QString &AText);

// The question box with OK and Cancel (true on OK) and the information box, both with plain
// text, titled ATitle, over AParent.
bool PlainQuestionBox(QWidget *AParent, const QString &ATitle, const QString &AText);
void PlainInfoBox(QWidget *AParent, const QString &ATitle, const QString &AText);
