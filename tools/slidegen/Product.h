#pragma once
// The facts about the product that more than one slide states, kept in one place so that the
// slides agree with each other.

#include <QString>

namespace slidegen::product {

inline const QString Name = QStringLiteral("Velmora 3.01");
inline const QString Tagline = QStringLiteral("Climate and crop planning for greenhouse growers");
inline const QString Company = QStringLiteral("Aldenmoor Software");
inline const QString Web = QStringLiteral("www.aldenmoor.example");
inline const QString Mail = QStringLiteral("velmora@aldenmoor.example");

inline const QString Sites = QStringLiteral("1,450");
inline const QString Countries = QStringLiteral("22");
inline const QString Hectares = QStringLiteral("3,100 ha");
inline const QString EnergySaving = QStringLiteral("14 %");
inline const QString SpeedUp = QStringLiteral("3.4\u00D7"); // season simulation, 3.01 against 3.0

} // namespace slidegen::product
