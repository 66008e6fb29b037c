// SPDX-License-Identifier: BSD-3-Clause
#include "qjniobject.h"

#include "jniclasscache.h"

using Credvault::HostPlatform::JniClassCache;

// One global reference, shared by all copies of a QJniObject.
class QJniObjectPrivate
{
public:
    // Takes over a global reference, which the destructor deletes.
    explicit QJniObjectPrivate(jobject globalRef)
        : ref(globalRef)
    { }

    ~QJniObjectPrivate()
    {
        // The last copy may go away on another thread than the one that made the reference, so the
        // JNIEnv is fetched here and not stored. A global reference may be deleted from any
        // attached thread.
        QJniEnvironment env;
        if (env.isValid())
            env->DeleteGlobalRef(ref);
    }

    // A second instance with the same reference would delete it twice.
    Q_DISABLE_COPY_MOVE(QJniObjectPrivate)

    const jobject ref;
};

namespace {

// The result of a JNI call that returned a local reference: no object when
// the call raised an exception (described and cleared) or returned null.
QJniObject takeLocalResult(QJniEnvironment &env, jobject local)
{
    // Has to come before the new global reference is made, as JNI allows few calls while an
    // exception is pending; DeleteLocalRef is one that is allowed.
    if (env.checkAndClearExceptions()) {
        if (local)
            env->DeleteLocalRef(local);
        return QJniObject();
    }
    return QJniObject::fromLocalRef(local);
}

// The caller starts and ends `args`. The method is looked up in the object's runtime class, so
// methods that only a subclass has are found too.
QJniObject callObjectMethodV(jobject object, const char *methodName, const char *signature, va_list args)
{
    QJniEnvironment env;
    if (!env.isValid() || !object)
        return QJniObject();
    jclass clazz = env->GetObjectClass(object);
    jmethodID id = env->GetMethodID(clazz, methodName, signature);
    // Kept in a variable so that the class reference is released on success and on failure alike.
    const bool missing = env.checkAndClearExceptions() || !id;
    env->DeleteLocalRef(clazz);
    if (missing)
        return QJniObject();
    // The Java call is an argument, so it has finished by the time takeLocalResult() looks for its
    // exception.
    return takeLocalResult(env, env->CallObjectMethodV(object, id, args));
}

// Unlike above, the class reference belongs to the caller or the cache and is not deleted here.
QJniObject callStaticObjectMethodV(jclass clazz, const char *methodName, const char *signature, va_list args)
{
    QJniEnvironment env;
    if (!env.isValid() || !clazz)
        return QJniObject();
    jmethodID id = env->GetStaticMethodID(clazz, methodName, signature);
    if (env.checkAndClearExceptions() || !id)
        return QJniObject();
    return takeLocalResult(env, env->CallStaticObjectMethodV(clazz, id, args));
}

// Only borrows `string`. The length counts UTF-16 units, the same as QString's, so a character
// outside the basic plane counts as two on both sides.
QString fromJavaString(QJniEnvironment &env, jstring string)
{
    if (!string)
        return QString();
    const jsize length = env->GetStringLength(string);
    QString result(length, Qt::Uninitialized);
    env->GetStringRegion(string, 0, length, reinterpret_cast<jchar *>(result.data()));
    if (env.checkAndClearExceptions())
        return QString();
    return result;
}

// JNI type letters, indexed by the value of JniType; the order must follow its enumerators. Z is
// boolean and J is long, since B and L have other meanings in signatures.
const char *fieldSignatures[] = {"V", "Z", "B", "C", "S", "I", "J", "F", "D"};

} // namespace

QJniObject::QJniObject() = default;

// Constructor signatures end in V because, to the JVM, a constructor returns nothing.
QJniObject::QJniObject(const char *className)
    : QJniObject(className, "()V")
{ }

QJniObject::QJniObject(const char *className, const char *signature, ...)
{
    va_list args;
    va_start(args, signature);
    // An unknown class gives null, on which create() leaves the object invalid.
    create(cachedClass(className), signature, args);
    va_end(args);
}

QJniObject::QJniObject(jclass clazz)
    : QJniObject(clazz, "()V")
{ }

QJniObject::QJniObject(jclass clazz, const char *signature, ...)
{
    va_list args;
    va_start(args, signature);
    create(clazz, signature, args);
    va_end(args);
}

// Makes a global reference of its own; the one passed in still belongs to the caller.
QJniObject::QJniObject(jobject globalRef)
{
    assign(globalRef);
}

// Copies share one QJniObjectPrivate, so copying makes no JNI call and the Java object is released
// with the last copy.
QJniObject::QJniObject(const QJniObject &other) = default;
QJniObject::QJniObject(QJniObject &&other) noexcept = default;
QJniObject &QJniObject::operator=(const QJniObject &other) = default;
QJniObject &QJniObject::operator=(QJniObject &&other) noexcept = default;
QJniObject::~QJniObject() = default;

// Called from constructors, where there is no reference yet, so each early return leaves an
// invalid object. The same happens when the Java constructor throws.
void QJniObject::create(jclass clazz, const char *signature, va_list args)
{
    QJniEnvironment env;
    if (!env.isValid() || !clazz)
        return;
    // "<init>" is the JVM's name for constructors.
    jmethodID constructor = env->GetMethodID(clazz, "<init>", signature);
    if (env.checkAndClearExceptions() || !constructor)
        return;
    *this = takeLocalResult(env, env->NewObjectV(clazz, constructor, args));
}

// The old reference is dropped first, so `object` must not be one that only this QJniObject keeps
// alive. If no new global reference can be made, the object ends up invalid.
void QJniObject::assign(jobject object)
{
    d.reset();
    if (!object)
        return;
    QJniEnvironment env;
    if (!env.isValid())
        return;
    if (jobject global = env->NewGlobalRef(object))
        d = QSharedPointer<QJniObjectPrivate>::create(global);
}

// Tests identity, not equals(). Two references to one Java object may differ as pointers, so the
// JVM has to compare them; an invalid object is the same as null.
bool QJniObject::isSameObject(jobject other) const
{
    QJniEnvironment env;
    if (!env.isValid())
        return object() == other;
    return env->IsSameObject(object(), other) == JNI_TRUE;
}

// The reference is only lent: it is good while this object or a copy of it holds it, and must not
// be deleted.
jobject QJniObject::object() const
{
    return d ? d->ref : nullptr;
}

bool QJniObject::isValid() const
{
    return d && d->ref;
}

// Asks the runtime class, so the result may name a subclass of the expected type. It has the
// dotted form, such as "java.lang.String", which JniClassCache accepts as well.
QByteArray QJniObject::className() const
{
    if (!isValid())
        return QByteArray();
    QJniEnvironment env;
    const QJniObject clazz = fromLocalRef(env->GetObjectClass(object()));
    return clazz.callObjectMethod("getName", "()Ljava/lang/String;").toString().toUtf8();
}

QJniObject QJniObject::callObjectMethod(const char *methodName, const char *signature, ...) const
{
    va_list args;
    va_start(args, signature);
    // The va_list is handed down because a variadic function cannot forward its own arguments; the
    // function that started it also has to end it.
    QJniObject result = callObjectMethodV(object(), methodName, signature, args);
    va_end(args);
    return result;
}

QJniObject QJniObject::callStaticObjectMethod(const char *className, const char *methodName,
                                              const char *signature, ...)
{
    // A class that cannot be loaded is null here, and the call below then returns an invalid
    // object.
    const jclass clazz = cachedClass(className);
    va_list args;
    va_start(args, signature);
    QJniObject result = callStaticObjectMethodV(clazz, methodName, signature, args);
    va_end(args);
    return result;
}

QJniObject QJniObject::callStaticObjectMethod(jclass clazz, const char *methodName, const char *signature,
                                              ...)
{
    va_list args;
    va_start(args, signature);
    QJniObject result = callStaticObjectMethodV(clazz, methodName, signature, args);
    va_end(args);
    return result;
}

// `type` has to agree with the return type in `signature`, as it selects the JNI function and the
// width written to `result`. On failure nothing is written, so the caller has to set `result`
// beforehand.
void QJniObject::invokeMethod(JniType type, void *result, const char *methodName, const char *signature,
                              ...) const
{
    QJniEnvironment env;
    if (!env.isValid() || !isValid())
        return;
    jclass clazz = env->GetObjectClass(object());
    jmethodID id = env->GetMethodID(clazz, methodName, signature);
    // The class reference is released before either outcome is acted on, so a failed lookup leaves
    // no local reference behind.
    const bool missing = env.checkAndClearExceptions() || !id;
    env->DeleteLocalRef(clazz);
    if (missing)
        return;

    jvalue value {};
    // Float arguments arrive here as double, and byte, char and short as int, by C's rules for
    // variadic calls. The V functions expect this and read them by the signature.
    va_list args;
    va_start(args, signature);
    switch (type) {
    case JniType::Void:
        env->CallVoidMethodV(object(), id, args);
        break;
    case JniType::Boolean:
        value.z = env->CallBooleanMethodV(object(), id, args);
        break;
    case JniType::Byte:
        value.b = env->CallByteMethodV(object(), id, args);
        break;
    case JniType::Char:
        value.c = env->CallCharMethodV(object(), id, args);
        break;
    case JniType::Short:
        value.s = env->CallShortMethodV(object(), id, args);
        break;
    case JniType::Int:
        value.i = env->CallIntMethodV(object(), id, args);
        break;
    case JniType::Long:
        value.j = env->CallLongMethodV(object(), id, args);
        break;
    case JniType::Float:
        value.f = env->CallFloatMethodV(object(), id, args);
        break;
    case JniType::Double:
        value.d = env->CallDoubleMethodV(object(), id, args);
        break;
    }
    va_end(args);
    // After an exception the returned value means nothing, so `result` is left untouched.
    if (!env.checkAndClearExceptions())
        storeResult(type, value, result);
}

// Follows the same rules for `type` and `result` as invokeMethod(). The class is borrowed, so it
// is not released here.
void QJniObject::invokeStaticMethod(JniType type, void *result, jclass clazz, const char *methodName,
                                    const char *signature, ...)
{
    QJniEnvironment env;
    if (!env.isValid() || !clazz)
        return;
    // This may initialise the class and so run Java code; an exception from that ends the call
    // just as a missing method does.
    jmethodID id = env->GetStaticMethodID(clazz, methodName, signature);
    if (env.checkAndClearExceptions() || !id)
        return;

    jvalue value {};
    va_list args;
    va_start(args, signature);
    switch (type) {
    case JniType::Void:
        env->CallStaticVoidMethodV(clazz, id, args);
        break;
    case JniType::Boolean:
        value.z = env->CallStaticBooleanMethodV(clazz, id, args);
        break;
    case JniType::Byte:
        value.b = env->CallStaticByteMethodV(clazz, id, args);
        break;
    case JniType::Char:
        value.c = env->CallStaticCharMethodV(clazz, id, args);
        break;
    case JniType::Short:
        value.s = env->CallStaticShortMethodV(clazz, id, args);
        break;
    case JniType::Int:
        value.i = env->CallStaticIntMethodV(clazz, id, args);
        break;
    case JniType::Long:
        value.j = env->CallStaticLongMethodV(clazz, id, args);
        break;
    case JniType::Float:
        value.f = env->CallStaticFloatMethodV(clazz, id, args);
        break;
    case JniType::Double:
        value.d = env->CallStaticDoubleMethodV(clazz, id, args);
        break;
    }
    va_end(args);
    if (!env.checkAndClearExceptions())
        storeResult(type, value, result);
}

// For primitive fields only, as the signature comes from `type`: Int looks for a field of type
// "I". Fields that hold objects go through getObjectField(). A field that is missing or has
// another type leaves `result` unchanged.
void QJniObject::readField(JniType type, void *result, const char *fieldName) const
{
    QJniEnvironment env;
    if (!env.isValid() || !isValid())
        return;
    jclass clazz = env->GetObjectClass(object());
    jfieldID id = env->GetFieldID(clazz, fieldName, fieldSignatures[static_cast<int>(type)]);
    const bool missing = env.checkAndClearExceptions() || !id;
    env->DeleteLocalRef(clazz);
    if (missing)
        return;

    jvalue value {};
    switch (type) {
    // No field can be void, so there is nothing to read or store.
    case JniType::Void:
        return;
    case JniType::Boolean:
        value.z = env->GetBooleanField(object(), id);
        break;
    case JniType::Byte:
        value.b = env->GetByteField(object(), id);
        break;
    case JniType::Char:
        value.c = env->GetCharField(object(), id);
        break;
    case JniType::Short:
        value.s = env->GetShortField(object(), id);
        break;
    case JniType::Int:
        value.i = env->GetIntField(object(), id);
        break;
    case JniType::Long:
        value.j = env->GetLongField(object(), id);
        break;
    case JniType::Float:
        value.f = env->GetFloatField(object(), id);
        break;
    case JniType::Double:
        value.d = env->GetDoubleField(object(), id);
        break;
    }
    // Reading a primitive field by a valid ID throws nothing, so no further check is needed.
    storeResult(type, value, result);
}

void QJniObject::readStaticField(JniType type, void *result, jclass clazz, const char *fieldName)
{
    QJniEnvironment env;
    if (!env.isValid() || !clazz)
        return;
    // Looking the field up initialises the class, which may throw.
    jfieldID id = env->GetStaticFieldID(clazz, fieldName, fieldSignatures[static_cast<int>(type)]);
    // As in readField(), `result` keeps its value when the field cannot be used.
    if (env.checkAndClearExceptions() || !id)
        return;

    jvalue value {};
    switch (type) {
    case JniType::Void:
        return;
    case JniType::Boolean:
        value.z = env->GetStaticBooleanField(clazz, id);
        break;
    case JniType::Byte:
        value.b = env->GetStaticByteField(clazz, id);
        break;
    case JniType::Char:
        value.c = env->GetStaticCharField(clazz, id);
        break;
    case JniType::Short:
        value.s = env->GetStaticShortField(clazz, id);
        break;
    case JniType::Int:
        value.i = env->GetStaticIntField(clazz, id);
        break;
    case JniType::Long:
        value.j = env->GetStaticLongField(clazz, id);
        break;
    case JniType::Float:
        value.f = env->GetStaticFloatField(clazz, id);
        break;
    case JniType::Double:
        value.d = env->GetStaticDoubleField(clazz, id);
        break;
    }
    storeResult(type, value, result);
}

// `result` must point to the JNI type that belongs to `type`, for example a jlong of eight bytes
// for Long, because the cast is not checked. For Void it is not touched and may be null.
void QJniObject::storeResult(JniType type, const jvalue &value, void *result)
{
    switch (type) {
    case JniType::Void:
        break;
    case JniType::Boolean:
        *static_cast<jboolean *>(result) = value.z;
        break;
    case JniType::Byte:
        *static_cast<jbyte *>(result) = value.b;
        break;
    case JniType::Char:
        *static_cast<jchar *>(result) = value.c;
        break;
    case JniType::Short:
        *static_cast<jshort *>(result) = value.s;
        break;
    case JniType::Int:
        *static_cast<jint *>(result) = value.i;
        break;
    case JniType::Long:
        *static_cast<jlong *>(result) = value.j;
        break;
    case JniType::Float:
        *static_cast<jfloat *>(result) = value.f;
        break;
    case JniType::Double:
        *static_cast<jdouble *>(result) = value.d;
        break;
    }
}

// The signature is that of the field's declared type, such as "Ljava/lang/String;". A field that
// holds null gives an invalid object, the same as a failed lookup.
QJniObject QJniObject::getObjectField(const char *fieldName, const char *signature) const
{
    QJniEnvironment env;
    if (!env.isValid() || !isValid())
        return QJniObject();
    jclass clazz = env->GetObjectClass(object());
    jfieldID id = env->GetFieldID(clazz, fieldName, signature);
    const bool missing = env.checkAndClearExceptions() || !id;
    env->DeleteLocalRef(clazz);
    if (missing)
        return QJniObject();
    return takeLocalResult(env, env->GetObjectField(object(), id));
}

QJniObject QJniObject::getStaticObjectField(const char *className, const char *fieldName,
                                            const char *signature)
{
    // A class that cannot be loaded is passed on as null, which the other overload turns into an
    // invalid object.
    return getStaticObjectField(cachedClass(className), fieldName, signature);
}

QJniObject QJniObject::getStaticObjectField(jclass clazz, const char *fieldName, const char *signature)
{
    QJniEnvironment env;
    if (!env.isValid() || !clazz)
        return QJniObject();
    // Looking up a static field may initialise its class, so the exception handled here can also
    // come from a static initialiser.
    jfieldID id = env->GetStaticFieldID(clazz, fieldName, signature);
    if (env.checkAndClearExceptions() || !id)
        return QJniObject();
    return takeLocalResult(env, env->GetStaticObjectField(clazz, id));
}

QJniObject QJniObject::fromString(const QString &string)
{
    QJniEnvironment env;
    if (!env.isValid())
        return QJniObject();
    // The length is passed explicitly, so null characters within the text are kept. A null QString
    // becomes an empty Java string, not a Java null.
    jstring local = env->NewString(reinterpret_cast<const jchar *>(string.utf16()), jsize(string.size()));
    return takeLocalResult(env, local);
}

// Calls the Java toString(), so it works for objects of other classes than String too. An invalid
// object, a Java null and an exception all give a null QString.
QString QJniObject::toString() const
{
    if (!isValid())
        return QString();
    const QJniObject text = callObjectMethod("toString", "()Ljava/lang/String;");
    QJniEnvironment env;
    // `text` owns the reference and has to stay alive until the characters are copied.
    return fromJavaString(env, text.object<jstring>());
}

// Absence is an ordinary answer here, so the exception is not described. A class that is found has
// been loaded and stays in the cache, where later lookups find it.
bool QJniObject::isClassAvailable(const char *className)
{
    QJniEnvironment env;
    return JniClassCache::find(env.jniEnv(), className, false) != nullptr;
}

// Consumes the local reference: it is deleted once the global one is made, and the caller must not
// use it again. This keeps long native loops from filling the local reference table.
QJniObject QJniObject::fromLocalRef(jobject localRef)
{
    QJniObject result;
    if (!localRef)
        return result;
    QJniEnvironment env;
    result.assign(localRef);
    env->DeleteLocalRef(localRef);
    return result;
}

// The result belongs to the cache and must not be deleted. It is null without a VM or when loading
// fails, and a loading error is described.
jclass QJniObject::cachedClass(const char *className)
{
    QJniEnvironment env;
    return JniClassCache::find(env.jniEnv(), className, true);
}
