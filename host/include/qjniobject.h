// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOST_QJNIOBJECT_H
#define CREDVAULT_HOST_QJNIOBJECT_H

// Host stand-in for Qt's QJniObject, which Qt ships for Android only. It
// offers the part of Qt 6.4's API that a Java bridge needs, with the same
// names, signatures and documented behaviour: every call that raises a Java
// exception describes it on the JVM's error output, clears it and gives an
// invalid object or a default-constructed value.

#include "credvaulthostplatform_export.h"
#include "qjnienvironment.h"

#include <QtCore/QByteArray>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <jni.h>

#include <cstdarg>
#include <type_traits>
#include <utility>

// Wraps a Java object reference and turns typed C++ calls into JNI calls. The public templates
// settle everything that depends on the return type at compile time: object types come back as
// QJniObject, bool takes a detour through jboolean, and the other types go to the non-template
// members as a JniType tag with an untyped pointer to the result. A signature that the caller
// leaves out is built from the C++ types. Static members given a class name resolve it with
// cachedClass() and continue in the overload that takes a jclass. Copies share their state through
// one QSharedPointer.
class QJniObjectPrivate;

class CREDVAULTHOSTPLATFORM_EXPORT QJniObject
{
    // The JNI types that calls and fields can produce; object types travel as QJniObject.
    enum class JniType : char { Void, Boolean, Byte, Char, Short, Int, Long, Float, Double };

    // In C++ the JNI reference types are pointers to classes derived from that of jobject, so
    // jstring, jclass and the array types all convert to it. The pointer test keeps out
    // std::nullptr_t, which converts to jobject as well.
    template<typename T>
    static constexpr bool isObjectType()
    {
        return std::is_pointer_v<T> && std::is_convertible_v<T, jobject>;
    }

    // Matches types exactly, with no promotion: unsigned int, for instance, is refused at compile
    // time instead of being passed as some JNI type of another meaning. The last assertion depends
    // on T, so it fires only when a type reaches that branch.
    template<typename T>
    static constexpr JniType jniType()
    {
        static_assert(!isObjectType<T>(), "object types are returned as QJniObject");
        if constexpr (std::is_void_v<T>)
            return JniType::Void;
        else if constexpr (std::is_same_v<T, jboolean> || std::is_same_v<T, bool>)
            return JniType::Boolean;
        else if constexpr (std::is_same_v<T, jbyte>)
            return JniType::Byte;
        else if constexpr (std::is_same_v<T, jchar>)
            return JniType::Char;
        else if constexpr (std::is_same_v<T, jshort>)
            return JniType::Short;
        else if constexpr (std::is_same_v<T, jint>)
            return JniType::Int;
        else if constexpr (std::is_same_v<T, jlong>)
            return JniType::Long;
        else if constexpr (std::is_same_v<T, jfloat>)
            return JniType::Float;
        else if constexpr (std::is_same_v<T, jdouble>)
            return JniType::Double;
        else
            static_assert(std::is_void_v<T>, "not a JNI primitive type");
    }

    // JNI finds methods and fields by their exact descriptor, so these defaults fit only members
    // declared with just these types. A method that takes String[] is not found through
    // jobjectArray, which gives "[Ljava/lang/Object;"; such members need a signature written by
    // the caller.
    template<typename T>
    static const char *typeSignature()
    {
        if constexpr (isObjectType<T>()) {
            if constexpr (std::is_same_v<T, jstring>)
                return "Ljava/lang/String;";
            else if constexpr (std::is_same_v<T, jclass>)
                return "Ljava/lang/Class;";
            else if constexpr (std::is_same_v<T, jthrowable>)
                return "Ljava/lang/Throwable;";
            else if constexpr (std::is_same_v<T, jobjectArray>)
                return "[Ljava/lang/Object;";
            else if constexpr (std::is_same_v<T, jbooleanArray>)
                return "[Z";
            else if constexpr (std::is_same_v<T, jbyteArray>)
                return "[B";
            else if constexpr (std::is_same_v<T, jcharArray>)
                return "[C";
            else if constexpr (std::is_same_v<T, jshortArray>)
                return "[S";
            else if constexpr (std::is_same_v<T, jintArray>)
                return "[I";
            else if constexpr (std::is_same_v<T, jlongArray>)
                return "[J";
            else if constexpr (std::is_same_v<T, jfloatArray>)
                return "[F";
            else if constexpr (std::is_same_v<T, jdoubleArray>)
                return "[D";
            else {
                // A jarray stops here, as it does not say what its elements are.
                static_assert(std::is_same_v<T, jobject>, "no signature for this object type; pass one");
                return "Ljava/lang/Object;";
            }
        } else {
            // Indexed by JniType, so the order must be that of the enumerators: Long has the value
            // 6 and primitives[6] is "J". A new enumerator needs its entry at the same position.
            constexpr const char *primitives[] = {"V", "Z", "B", "C", "S", "I", "J", "F", "D"};
            return primitives[static_cast<int>(jniType<T>())];
        }
    }

    // Joins the descriptors in argument order: methodSignature<jboolean, jstring, jint>() gives
    // "(Ljava/lang/String;I)Z". Forwarded lvalues deduce Args as references such as jint &, which
    // std::decay_t strips before the lookup.
    template<typename Ret, typename... Args>
    static QByteArray methodSignature()
    {
        QByteArray signature("(");
        (signature.append(typeSignature<std::decay_t<Args>>()), ...);
        return signature.append(')').append(typeSignature<Ret>());
    }

    // Arguments travel through C varargs into the JNI Call...V functions, so
    // only primitives and raw references can be passed (QJniObject::object()).
    template<typename... Args>
    static constexpr void assertJniArguments()
    {
        // Refuses a QJniObject passed in place of its object(), as class types have no place in C
        // varargs. An empty argument list passes, since a fold over && of nothing is true.
        static_assert((std::is_scalar_v<std::decay_t<Args>> && ...),
                      "pass JNI primitives or jobject references (QJniObject::object())");
    }

public:
    QJniObject();
    // Creates a new Java object with the class's constructor without arguments.
    explicit QJniObject(const char *className);
    // The signature is that of the constructor, whose return type in JNI is V: "(I)V" for one int.
    // These are plain C varargs, so the compiler does not compare the arguments with the
    // signature.
    explicit QJniObject(const char *className, const char *signature, ...);
    explicit QJniObject(jclass clazz);
    explicit QJniObject(jclass clazz, const char *signature, ...);
    // Holds a new global reference to the object; a null reference gives an invalid object.
    QJniObject(jobject globalRef);
    QJniObject(const QJniObject &other);
    QJniObject(QJniObject &&other) noexcept;
    QJniObject &operator=(const QJniObject &other);
    QJniObject &operator=(QJniObject &&other) noexcept;
    // The global reference is released with the last copy.
    ~QJniObject();

    // The reference is only lent: it is valid while this object or a copy of it still holds it, so
    // the holder must outlive each use of the raw reference.
    jobject object() const;
    template<typename T>
    T object() const
    {
        static_assert(isObjectType<T>(), "object<T>() needs a JNI reference type");
        // An unchecked downcast: nothing compares T with the Java class of the object, so the
        // caller must know that it fits.
        return static_cast<T>(object());
    }

    // The binary name of the held object's class ("java.lang.String"), empty when invalid.
    QByteArray className() const;

    // The returned type follows from Ret but is not always Ret: asking for jstring gives a
    // QJniObject, so that the new reference has an owner.
    template<typename Ret, typename... Args>
    auto callMethod(const char *methodName, const char *signature, Args &&...args) const
    {
        assertJniArguments<Args...>();
        if constexpr (isObjectType<Ret>()) {
            // Ret cannot be deduced from the arguments, so without template arguments this name
            // selects the C-variadic member and not the template that builds a signature.
            return callObjectMethod(methodName, signature, std::forward<Args>(args)...);
        } else if constexpr (std::is_same_v<Ret, bool>) {
            // The result is stored through an untyped pointer as a JNI type, so the call is made
            // for jboolean and converted here; any value but JNI_FALSE counts as true.
            return callMethod<jboolean>(methodName, signature, std::forward<Args>(args)...) != JNI_FALSE;
        } else if constexpr (std::is_void_v<Ret>) {
            invokeMethod(JniType::Void, nullptr, methodName, signature, std::forward<Args>(args)...);
        } else {
            // Starts as zero, which is what the caller gets when the call fails and stores
            // nothing.
            Ret result {};
            invokeMethod(jniType<Ret>(), &result, methodName, signature, std::forward<Args>(args)...);
            return result;
        }
    }

    // Builds the signature from Ret and the arguments: callMethod<jint>("indexOf", jint(65)) looks
    // for "(I)I". A bare nullptr has no descriptor and does not compile here; cast it to a
    // reference type or pass a signature.
    template<typename Ret, typename... Args>
    auto callMethod(const char *methodName, Args &&...args) const
    {
        // Kept in a named variable because constData() points into it and must stay valid during
        // the call.
        const QByteArray signature = methodSignature<Ret, Args...>();
        // Names only Ret, and the const char * selects the overload above that takes a signature.
        // If it were taken as a Java argument, this function would call itself.
        return callMethod<Ret>(methodName, signature.constData(), std::forward<Args>(args)...);
    }

    // Arguments must have the very types that the signature names, because the values are read
    // back by it: a long parameter (J) needs a jlong, not a plain int literal.
    QJniObject callObjectMethod(const char *methodName, const char *signature, ...) const;

    // Ret must be named by the caller and only shapes the signature:
    // callObjectMethod<jstring>("toString") looks for "()Ljava/lang/String;".
    template<typename Ret, typename... Args>
    QJniObject callObjectMethod(const char *methodName, Args &&...args) const
    {
        static_assert(isObjectType<Ret>(), "callObjectMethod<T>() needs a JNI reference type");
        assertJniArguments<Args...>();
        const QByteArray signature = methodSignature<Ret, Args...>();
        return callObjectMethod(methodName, signature.constData(), std::forward<Args>(args)...);
    }

    // Static calls have no overload that derives the signature, so it must be given here even for
    // primitives.
    template<typename Ret, typename... Args>
    static auto callStaticMethod(const char *className, const char *methodName, const char *signature,
                                 Args &&...args)
    {
        return callStaticMethod<Ret>(cachedClass(className), methodName, signature,
                                     std::forward<Args>(args)...);
    }

    // Chooses by Ret just as callMethod() does; a change to the cases there belongs here too.
    template<typename Ret, typename... Args>
    static auto callStaticMethod(jclass clazz, const char *methodName, const char *signature, Args &&...args)
    {
        assertJniArguments<Args...>();
        if constexpr (isObjectType<Ret>()) {
            return callStaticObjectMethod(clazz, methodName, signature, std::forward<Args>(args)...);
        } else if constexpr (std::is_same_v<Ret, bool>) {
            return callStaticMethod<jboolean>(clazz, methodName, signature, std::forward<Args>(args)...)
                != JNI_FALSE;
        } else if constexpr (std::is_void_v<Ret>) {
            invokeStaticMethod(JniType::Void, nullptr, clazz, methodName, signature,
                               std::forward<Args>(args)...);
        } else {
            Ret result {};
            invokeStaticMethod(jniType<Ret>(), &result, clazz, methodName, signature,
                               std::forward<Args>(args)...);
            return result;
        }
    }

    static QJniObject callStaticObjectMethod(const char *className, const char *methodName,
                                             const char *signature, ...);
    static QJniObject callStaticObjectMethod(jclass clazz, const char *methodName, const char *signature,
                                             ...);

    // Object fields are looked up with the default descriptor of T. A field declared with another
    // class, or as String[], needs getObjectField() and its own signature.
    template<typename T>
    auto getField(const char *fieldName) const
    {
        if constexpr (isObjectType<T>()) {
            return getObjectField(fieldName, typeSignature<T>());
        } else if constexpr (std::is_same_v<T, bool>) {
            return getField<jboolean>(fieldName) != JNI_FALSE;
        } else {
            // Zero unless the read succeeds, so a failed read looks the same as a field that holds
            // zero.
            T result {};
            readField(jniType<T>(), &result, fieldName);
            return result;
        }
    }

    QJniObject getObjectField(const char *fieldName, const char *signature) const;

    template<typename T>
    static auto getStaticField(const char *className, const char *fieldName)
    {
        return getStaticField<T>(cachedClass(className), fieldName);
    }

    // The static counterpart of getField(), with the same cases and the same limits on object
    // types.
    template<typename T>
    static auto getStaticField(jclass clazz, const char *fieldName)
    {
        if constexpr (isObjectType<T>()) {
            return getStaticObjectField(clazz, fieldName, typeSignature<T>());
        } else if constexpr (std::is_same_v<T, bool>) {
            return getStaticField<jboolean>(clazz, fieldName) != JNI_FALSE;
        } else {
            T result {};
            readStaticField(jniType<T>(), &result, clazz, fieldName);
            return result;
        }
    }

    static QJniObject getStaticObjectField(const char *className, const char *fieldName,
                                           const char *signature);
    static QJniObject getStaticObjectField(jclass clazz, const char *fieldName, const char *signature);

    static QJniObject fromString(const QString &string);
    // The Java toString() of the held object; empty when invalid.
    QString toString() const;

    static bool isClassAvailable(const char *className);
    bool isValid() const;

    // Holds a new global reference to the object and deletes the local reference.
    static QJniObject fromLocalRef(jobject localRef);

    // The constraint limits this template to raw JNI references, so assignments between
    // QJniObjects go to the copy and move operators.
    template<typename T, typename = std::enable_if_t<isObjectType<T>()>>
    QJniObject &operator=(T object)
    {
        assign(object);
        return *this;
    }

    // Goes through isSameObject() instead of comparing the pointers, because JNI may give one Java
    // object several references with different values. As QJniObject converts implicitly from
    // jobject, either side may also be a raw reference.
    friend bool operator==(const QJniObject &lhs, const QJniObject &rhs)
    {
        return lhs.isSameObject(rhs.object());
    }
    friend bool operator!=(const QJniObject &lhs, const QJniObject &rhs)
    {
        return !lhs.isSameObject(rhs.object());
    }

private:
    // Takes a va_list because a C-variadic function can hand on its arguments only in that form.
    void create(jclass clazz, const char *signature, va_list args);
    // The jvalue is a union, so type decides which member is read; result must point to a variable
    // of the matching C++ type.
    static void storeResult(JniType type, const jvalue &value, void *result);
    void assign(jobject object);
    bool isSameObject(jobject object) const;

    static jclass cachedClass(const char *className);
    // For JniType::Void the result is null; otherwise it must point to a variable of the type that
    // the tag names, which the templates ensure by deriving both from Ret.
    void invokeMethod(JniType type, void *result, const char *methodName, const char *signature, ...) const;
    static void invokeStaticMethod(JniType type, void *result, jclass clazz, const char *methodName,
                                   const char *signature, ...);
    void readField(JniType type, void *result, const char *fieldName) const;
    static void readStaticField(JniType type, void *result, jclass clazz, const char *fieldName);

    // Needs only the forward declaration of the private class here, as QSharedPointer keeps the
    // deleter it was created with.
    QSharedPointer<QJniObjectPrivate> d;
};

#endif
