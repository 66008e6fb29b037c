// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_TESTS_JNILOCALREFERENCES_H
#define CREDVAULT_TESTS_JNILOCALREFERENCES_H

namespace JniLocalReferences {

// The JNI local references that the calling thread holds right now, counted by
// walking the JVM's roots through JVMTI; -1 when the JVM offers no JVMTI. JDK
// builds differ in whether -Xcheck:jni warns about piled-up local references,
// so tests count them instead of waiting for a warning.
int count();

} // namespace JniLocalReferences

#endif
