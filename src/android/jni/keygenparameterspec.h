// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_SECURITY_KEYSTORE_KEYGENPARAMETERSPEC_H
#define CREDVAULT_ANDROID_SECURITY_KEYSTORE_KEYGENPARAMETERSPEC_H

#include "algorithmparameterspec.h"
#include "object.h"

namespace Credvault::android::security::keystore {

// The parameters of a key pair to be generated in the Android Keystore.
class CREDVAULT_EXPORT KeyGenParameterSpec : public java::security::spec::AlgorithmParameterSpec
{
public:
    // Each setter returns a wrapper on the builder that Java returns; go on with that one.
    class CREDVAULT_EXPORT Builder : public java::lang::Object
    {
    public:
        Builder() = default;
        using java::lang::Object::Object;
        // A new builder for the key pair under alias; purposes is a bit set of KeyProperties.PURPOSE_*.
        Builder(const QString &alias, int purposes);

        // Sets the list of encryption paddings to the one padding given.
        Builder setEncryptionPadding(const QString &padding) const;
        Builder setKeySize(int keySize) const;
        // API level 28.
        Builder setUnlockedDeviceRequired(bool required) const;
        Builder setUserAuthenticationRequired(bool required) const;
        // API level 30; type is a bit set of KeyProperties.AUTH_*.
        Builder setUserAuthenticationParameters(int timeoutSeconds, int type) const;
        // Before API level 30.
        Builder setUserAuthenticationValidityDurationSeconds(int seconds) const;
        // API level 28.
        Builder setIsStrongBoxBacked(bool strongBox) const;
        KeyGenParameterSpec build() const;
    };

    using java::security::spec::AlgorithmParameterSpec::AlgorithmParameterSpec;
};

} // namespace Credvault::android::security::keystore

#endif
