#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>
#include <cstdint>
#include <vector>

// Positions in strings count from 1; 0 means "not found".

struct TFormatSettings {
  QChar DecimalSeparator = u'.';
};

// Built once at start-up from the user's regional settings; input numbers
// are read with it.
extern TFormatSettings FormatSettings;

// Reads the decimal separator from QLocale::system(), "." when it gives none.
QChar SystemDecimalSeparator();
// Sets FormatSettings from the system's separator, the first time it is
// called in the process; later calls (from any thread) leave it as it is.
void InitFormatSettings();

// A set of delimiter characters, codes 0 to 255.
using TCharSet = std::bitset<256>;
TCharSet CharSetOf(QStringView chars);

// Either "." or "," becomes the decimal separator of FormatSettings.
QString RepairFloat(const QString &S);
// The same text, as S itself when nothing changes, otherwise in Buffer (which
// keeps its capacity). The view lasts until Buffer changes.
QStringView RepairFloat(QStringView S, QString &Buffer);

// Appends the pieces of BaseString between occurrences of BreakString.
void BreakApart(const QString &BaseString, const QString &BreakString, QStringList &StringList);
// The same split at one character, into views of BaseString; Pieces is
// cleared first and keeps its capacity.
void BreakApartViews(QStringView BaseString, QChar BreakChar, std::vector<QStringView> &Pieces);

int32_t PosTALMO(const QString &SubStr, const QString &InStr, uint32_t StartPos, bool IgnoreCase);

QString ReplaceFirst(const QString &FindStr, const QString &ReplaceAllStr, const QString &InStr, bool Wholeword,
                     bool CaseSensitive, const TCharSet &Delims, int32_t &StartAt);
QString Replace(const QString &FindStr, const QString &ReplaceWith, const QString &InStr, bool WholeWord,
                bool CaseSensitive, const TCharSet &Delims);
QString Replace(const QString &FindStr, const QString &ReplaceWith, const QString &InStr);

// Never throws; Value is 0 on failure.
bool IsDouble(QStringView InStr, double &Value);
// Never throws; on failure Value holds what the lenient conversion left.
bool IsInteger(QStringView InStr, int32_t &Value);
// The strict conversion: throws "'%s' is not a valid integer value".
int32_t StrToInt(QStringView S);
