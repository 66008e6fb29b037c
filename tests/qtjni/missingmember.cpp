// SPDX-License-Identifier: BSD-3-Clause
//
// Calls a member that Qt's QJniObject does not have (it has isValid()). The check
// must reject this file; its test expects exactly that error.
#include <QJniObject>

bool isNullObject(const QJniObject &object)
{
    return object.isNull();
}
