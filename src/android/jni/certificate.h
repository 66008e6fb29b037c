// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_CERT_CERTIFICATE_H
#define CREDVAULT_JAVA_SECURITY_CERT_CERTIFICATE_H

#include "object.h"
#include "publickey.h"

namespace Credvault::java::security::cert {

// The java.security.cert.Certificate of a key-pair entry.
class CREDVAULT_EXPORT Certificate : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    java::security::PublicKey getPublicKey() const;
};

} // namespace Credvault::java::security::cert

#endif
