// SPDX-License-Identifier: BSD-3-Clause
//
// Put in front of every library source when it is compiled (syntax only) against Qt's own
// QJniObject and QJniEnvironment headers and its Android application interface on a desktop
// Qt. Their content is guarded for Android; this takes that branch for them alone, so that the
// rest of Qt stays as a desktop build sees it and a call that only our host stand-in offers is
// a compile error.
#ifndef CREDVAULT_QTJNIPRELUDE_H
#define CREDVAULT_QTJNIPRELUDE_H

#include <QtCore/qglobal.h>
#include <QtCore/qscopedpointer.h>
#include <QtCore/qsharedpointer.h>
#include <QtCore/qstring.h>

#include <jni.h>

#ifdef Q_OS_ANDROID
#error "Meant for desktop Qt: on Android, build the library itself"
#endif
#define Q_OS_ANDROID
#include <QtCore/qjnienvironment.h>
#include <QtCore/qjniobject.h>
#include <QtCore/qjnitypes.h>
// Qt's Android application interface (context, main thread), which the prompt runner uses.
#include <QtCore/qcoreapplication_platform.h>
#undef Q_OS_ANDROID

#ifndef QJNIOBJECT_H
#error "Qt's qjniobject.h was not the one included"
#endif

#endif
