#pragma once

#include "settings/IntegerText.h"

#include <QLineEdit>

// An edit's text under the one integer-text rule.
inline std::int32_t ValueOf(const QLineEdit* edit)
{
    return StrToInt(edit->text().toStdString());
}
