// SPDX-License-Identifier: BSD-3-Clause
#include "jnilocalreferences.h"

#include <QJniEnvironment>
#include <QJniObject>

#include <jvmti.h>

namespace JniLocalReferences {

namespace {

// Counts JNI local references by letting JVMTI report the heap's references to a callback. count()
// puts the calling thread's id into a Walk, which reaches countRoot as user data and collects the
// total. The JVMTI environment is set up once and shared by later calls.
struct Walk
{
    jlong threadId;
    int count;
};

jint JNICALL countRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo *info, jlong, jlong, jlong,
                       jlong *, jlong *, jint, void *userData)
{
    auto *walk = static_cast<Walk *>(userData);
    if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL && info && info->jni_local.thread_id == walk->threadId)
        ++walk->count;
    // Roots are all that matter: do not follow references out of the objects.
    return 0;
}

jvmtiEnv *toolInterface()
{
    // A failed setup is kept too, so later calls return null without trying again.
    static jvmtiEnv *const jvmti = [] {
        jvmtiEnv *env = nullptr;
        if (QJniEnvironment::javaVM()->GetEnv(reinterpret_cast<void **>(&env), JVMTI_VERSION_1_2) != JNI_OK)
            return static_cast<jvmtiEnv *>(nullptr);
        jvmtiCapabilities capabilities {};
        // FollowReferences requires this capability, although nothing here sets a tag.
        capabilities.can_tag_objects = 1;
        if (env->AddCapabilities(&capabilities) != JVMTI_ERROR_NONE)
            return static_cast<jvmtiEnv *>(nullptr);
        return env;
    }();
    return jvmti;
}

} // namespace

int count()
{
    jvmtiEnv *jvmti = toolInterface();
    if (!jvmti)
        return -1;
    const QJniObject thread =
        QJniObject::callStaticObjectMethod("java/lang/Thread", "currentThread", "()Ljava/lang/Thread;");
    Walk walk {thread.callMethod<jlong>("getId", "()J"), 0};
    jvmtiHeapCallbacks callbacks {};
    callbacks.heap_reference_callback = countRoot;
    // With no initial object the walk starts at the heap roots, where the local references are
    // reported.
    if (jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &walk) != JVMTI_ERROR_NONE)
        return -1;
    // The walk above saw the thread object's own reference too.
    return walk.count - 1;
}

} // namespace JniLocalReferences
