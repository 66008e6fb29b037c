// SPDX-License-Identifier: BSD-3-Clause
//
// Which Java wrapper converts into which, checked when the tests are compiled. A wrapper
// converts implicitly only into the wrapper of a Java superclass of its class (and into
// QJniObject, the handle it is); from a handle, or from any other wrapper, only an explicit
// construction makes one. So passing a KeyStore where Cipher::init() takes a Key does not
// compile.

#include "bytearrayinputstream.h"
#include "bytearrayoutputstream.h"
#include "certificate.h"
#include "cipher.h"
#include "cipherinputstream.h"
#include "cipheroutputstream.h"
#include "gcmparameterspec.h"
#include "keygenparameterspec.h"
#include "keypair.h"
#include "keypairgenerator.h"
#include "keystore.h"
#include "privatekey.h"
#include "publickey.h"
#include "secretkeyspec.h"
#include "securerandom.h"

#include <type_traits>

namespace {

using namespace Credvault;
using android::security::keystore::KeyGenParameterSpec;
using java::io::ByteArrayInputStream;
using java::io::ByteArrayOutputStream;
using java::io::InputStream;
using java::io::OutputStream;
using java::lang::Object;
using java::security::Key;
using java::security::KeyPair;
using java::security::KeyPairGenerator;
using java::security::KeyStore;
using java::security::PrivateKey;
using java::security::PublicKey;
using java::security::SecureRandom;
using java::security::cert::Certificate;
using java::security::spec::AlgorithmParameterSpec;
using javax::crypto::Cipher;
using javax::crypto::CipherInputStream;
using javax::crypto::CipherOutputStream;
using javax::crypto::GCMParameterSpec;
using javax::crypto::SecretKeySpec;

template<typename From, typename To>
struct Converts
{ };

template<typename... Wrappers>
struct WrapperList
{ };

// Every conversion between two different wrappers that compiles without a cast, besides the
// one into Object that every wrapper has.
// clang-format off
using ImplicitConversions = WrapperList<
    Converts<PrivateKey,            Key>,
    Converts<PublicKey,             Key>,
    Converts<SecretKeySpec,         Key>,
    Converts<GCMParameterSpec,      AlgorithmParameterSpec>,
    Converts<KeyGenParameterSpec,   AlgorithmParameterSpec>,
    Converts<ByteArrayInputStream,  InputStream>,
    Converts<CipherInputStream,     InputStream>,
    Converts<ByteArrayOutputStream, OutputStream>,
    Converts<CipherOutputStream,    OutputStream>>;
// clang-format on

using AllWrappers =
    WrapperList<Object, AlgorithmParameterSpec, ByteArrayInputStream, ByteArrayOutputStream, Certificate,
                Cipher, CipherInputStream, CipherOutputStream, GCMParameterSpec, InputStream, Key,
                KeyGenParameterSpec, KeyGenParameterSpec::Builder, KeyPair, KeyPairGenerator, KeyStore,
                KeyStore::LoadStoreParameter, KeyStore::ProtectionParameter, KeyStore::Entry,
                KeyStore::PrivateKeyEntry, OutputStream, PrivateKey, PublicKey, SecretKeySpec, SecureRandom>;

template<typename From, typename To, typename... Rows>
constexpr bool listed(WrapperList<Rows...>)
{
    return (std::is_same_v<Rows, Converts<From, To>> || ...);
}

template<typename From, typename To>
constexpr bool expectedImplicit =
    std::is_same_v<From, To> || std::is_same_v<To, Object> || listed<From, To>(ImplicitConversions());

// One instance per ordered pair, so that a failure names both types.
template<typename From, typename To>
struct CheckConversion
{
    static_assert(std::is_convertible_v<From, To> == expectedImplicit<From, To>,
                  "a wrapper converts implicitly exactly into the wrappers of its Java superclasses");
    static constexpr bool checked = true;
};

template<typename From, typename... To>
constexpr bool checkFrom(WrapperList<To...>)
{
    return (CheckConversion<From, To>::checked && ...);
}

template<typename... From>
constexpr bool checkAll(WrapperList<From...> all)
{
    return (checkFrom<From>(all) && ...);
}

static_assert(checkAll(AllWrappers()));

// A handle of any Java class is taken for a wrapper only on request; a wrapper is its handle.
template<typename... Wrappers>
constexpr bool constructibleOnlyExplicitlyFromHandles(WrapperList<Wrappers...>)
{
    return ((
        !std::is_convertible_v<
            QJniObject,
            Wrappers> && !std::is_convertible_v<jobject, Wrappers> && std::is_constructible_v<Wrappers, const QJniObject &> && std::is_constructible_v<Wrappers, jobject> && std::is_convertible_v<Wrappers, QJniObject>)&&...);
}

static_assert(constructibleOnlyExplicitlyFromHandles(AllWrappers()));

// The mistake that used to compile: Cipher::init(mode, keyStore, secureRandom).
template<typename KeyArgument, typename ParametersArgument, typename = void>
struct InitAccepts : std::false_type
{ };

template<typename KeyArgument, typename ParametersArgument>
struct InitAccepts<KeyArgument, ParametersArgument,
                   std::void_t<decltype(std::declval<const Cipher &>().init(
                       0, std::declval<const KeyArgument &>(), std::declval<const ParametersArgument &>()))>>
    : std::true_type
{ };

static_assert(InitAccepts<SecretKeySpec, GCMParameterSpec>::value);
static_assert(!InitAccepts<KeyStore, SecureRandom>::value);
static_assert(!InitAccepts<SecretKeySpec, QJniObject>::value);

} // namespace
