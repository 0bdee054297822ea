/*
 * Flattens a settings object into text by calling its getters one after another, so that two
 * objects, or an object and a literal list, can be compared in a single assertion. Nothing is
 * stored or changed on the way. Both the names and their positions matter to the callers:
 * SettingsTest.cpp compares against a literal list in this order, and its ExpectedValues finds
 * entries by the name before the "=".
 */
#pragma once
// Every value of the settings as "name=value", in declaration order: one place for the tests
// that compare settings.

#include <QStringList>

#include "app/uUtils.h"

// A setting without an entry here escapes the round-trip test, because a value lost on disk would
// not show in either list.
inline QStringList SettingsValues(const TyaDownloadSettings &S) {
  // The words true and false set this text apart from the INI file, which stores 1 and 0.
  auto b = [](bool AValue) { return AValue ? QStringLiteral("true") : QStringLiteral("false"); };
  // QString::number does not depend on the locale, so the text has no group separators: 12000
  // stays "12000".
  auto n = [](int AValue) { return QString::number(AValue); };
  // Add a new entry together with its counterpart in the literal list of
  // ConstructorValuesAndFileNames, at the same position.
  return {
      QStringLiteral("MStartIndex=") + n(S.MStartIndex()),
      QStringLiteral("SavePath=") + S.SavePath(),
      QStringLiteral("MEndIndex=") + n(S.MEndIndex()),
      QStringLiteral("MSrcUrl=") + S.MSrcUrl(),
      QStringLiteral("MParamSign=") + S.MParamSign(),
      QStringLiteral("MFileType=") + S.MFileType(),
      QStringLiteral("DownloadCount=") + n(S.DownloadCount()),
      QStringLiteral("PerThreadCount=") + n(S.PerThreadCount()),
      QStringLiteral("SkinName=") + S.SkinName(),
      QStringLiteral("AnalysisThreadCount=") + n(S.AnalysisThreadCount()),
      QStringLiteral("ReadTimeOut=") + n(S.ReadTimeOut()),
      QStringLiteral("MainHeight=") + n(S.MainHeight()),
      QStringLiteral("MainWidth=") + n(S.MainWidth()),
      QStringLiteral("SetVer=") + S.SetVer(),
      QStringLiteral("SaveUI=") + b(S.SaveUI()),
      QStringLiteral("OutputLog=") + b(S.OutputLog()),
      QStringLiteral("UseSiteAsDir=") + b(S.UseSiteAsDir()),
      QStringLiteral("LastTask=") + S.LastTask(),
      QStringLiteral("Language=") + S.Language(),
      QStringLiteral("FontSize=") + n(S.FontSize()),
      QStringLiteral("FontName=") + S.FontName(),
      QStringLiteral("SaveUrlListCount=") + n(S.SaveUrlListCount()),
      QStringLiteral("DisableCheckTCPParams=") + b(S.DisableCheckTCPParams()),
      QStringLiteral("OpenFolderAfterDownload=") + b(S.OpenFolderAfterDownload()),
      QStringLiteral("RetryCount=") + n(S.RetryCount()),
      QStringLiteral("AnalyzeReadTimeOut=") + n(S.AnalyzeReadTimeOut()),
      QStringLiteral("AnalyzeMaxPageSize=") + n(S.AnalyzeMaxPageSize()),
      QStringLiteral("URLCaptureShortCut=") + S.URLCaptureShortCut(),
      QStringLiteral("DownloadShortCut=") + S.DownloadShortCut(),
      QStringLiteral("StopShortCut=") + S.StopShortCut(),
      QStringLiteral("OpenFolderShortCut=") + S.OpenFolderShortCut(),
      QStringLiteral("ShowTaskListShortCut=") + S.ShowTaskListShortCut(),
      QStringLiteral("OptionsShortCut=") + S.OptionsShortCut(),
      QStringLiteral("AnalyzeShortCut=") + S.AnalyzeShortCut(),
      QStringLiteral("URLCaptureDelay=") + n(S.URLCaptureDelay()),
      QStringLiteral("AutoGetTag=") + b(S.AutoGetTag()),
      QStringLiteral("ExtendedLinks=") + b(S.ExtendedLinks()),
      QStringLiteral("MaxRetryAfter=") + n(S.MaxRetryAfter()),
      QStringLiteral("MaxPerHost=") + n(S.MaxPerHost()),
      QStringLiteral("RenderPages=") + n(S.RenderPages()),
      QStringLiteral("RenderDeadline=") + n(S.RenderDeadline()),
      QStringLiteral("KeepPartDays=") + n(S.KeepPartDays()),
      QStringLiteral("SkipDownloaded=") + b(S.SkipDownloaded()),
      QStringLiteral("ReviewBeforeDownload=") + b(S.ReviewBeforeDownload()),
      QStringLiteral("FindShortCut=") + S.FindShortCut(),
  };
}
