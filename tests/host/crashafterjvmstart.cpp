// SPDX-License-Identifier: BSD-3-Clause
// Starts the host JVM, then crashes in native code, for tst_hostcrashreport.

#include <QJniEnvironment>

#include <cstdio>

int main()
{
    QJniEnvironment env;
    if (!env.isValid())
        return 2;
    std::puts("started");
    std::fflush(stdout);
    // Volatile both, so that the compiler can neither see the null nor drop the write.
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
