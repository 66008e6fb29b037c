// SPDX-License-Identifier: BSD-3-Clause
#include "processlock.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace Credvault {

namespace {

// Takes an exclusive lock on a file through an open handle. lockFile() opens the file, retries
// once after making a missing directory, refuses what is not a regular disk file, then locks
// without waiting. The open shares all access, so a competing process gets as far as the lock call
// and returns Busy.
HANDLE openLockFile(const QString &name)
{
    const QString native = QDir::toNativeSeparators(name);
    // Never through a reparse point (a link planted there): it is opened
    // itself, and then found not to be a regular file.
    return CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

ProcessLock::Result ProcessLock::lockFile(const QString &name, Handle *handle)
{
    HANDLE file = openLockFile(name);
    DWORD openError = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    // OPEN_ALWAYS makes a missing file but not its directory.
    if (openError == ERROR_PATH_NOT_FOUND && QDir().mkpath(QFileInfo(name).absolutePath())) {
        file = openLockFile(name);
        openError = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    // Opening a directory fails without backup semantics, so it is recognised by name here.
    if (file == INVALID_HANDLE_VALUE)
        return QFileInfo(name).isDir() ? NotAFile : Unavailable;

    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        return NotAFile;
    }
    // Offset zero with the largest length covers the whole file; the range may pass the end, so an
    // empty file can be locked.
    OVERLAPPED whole = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
        // Read before CloseHandle(), which may change it.
        const DWORD error = GetLastError();
        CloseHandle(file);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Busy : Unavailable;
    }
    *handle = reinterpret_cast<Handle>(file);
    return Locked;
}

void ProcessLock::releaseFile(Handle handle)
{
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace Credvault
