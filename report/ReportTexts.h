// The report's and the walk test's language lines, each with its English text for language
// files that lack the line.
#pragma once

#include "core/Language.h"

#include <string>
#include <vector>

namespace report {

enum TextLine {
    kTextWalkTest = 165,
    kTextCrossingsPerZone = 166,
    kTextWalking = 167,
    kTextPaused = 168,
    kTextZone = 169,
    kTextCrossings = 170,
    kTextWeakestPeak = 171,
    kTextMeanPeak = 172,
    kTextMargin = 173,
    kTextVerdicts = 174, // passed|failed|never alarmed|margin under 10 %|not finished
    kTextNuisances = 175,
    kTextReportTitle = 176,
    kTextSite = 177,
    kTextLocation = 178,
    kTextTechnician = 179,
    kTextDateTime = 180,
    kTextModel = 181,
    kTextEnabled = 182,
    kTextYesNo = 183,
    kTextJournal = 184,
    kTextBackupFile = 185,
    kTextPage = 186,
    kTextVerify = 187,
    kTextReport = 188,
    kTextVerifyResults = 189, // same|differences|could not be read
    // Lines of the window the report shares.
    kTextComPort = 9,
    kTextLogicNumber = 10,
    kTextBusSpeed = 98,
    kTextThreshold = 112,
    kTextSensitivity = 113,
    kTextPercent = 114,
};

// The line's text, or its English text when the language file has none.
std::string Text(const core::TextTable& texts, TextLine line);
// Part k (0-based) of a line whose parts are separated by '|'.
std::string TextPart(const core::TextTable& texts, TextLine line, int k);

} // namespace report
