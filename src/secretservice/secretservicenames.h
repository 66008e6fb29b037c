// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICENAMES_H
#define CREDVAULT_SECRETSERVICENAMES_H

/// The D-Bus names that the backend uses: the Secret Service's, the bus
/// daemon's and KWallet's.
namespace Credvault::SecretServiceNames {

/// The provider's well-known bus name.
inline constexpr char busName[] = "org.freedesktop.secrets";
inline constexpr char servicePath[] = "/org/freedesktop/secrets";
inline constexpr char serviceInterface[] = "org.freedesktop.Secret.Service";
inline constexpr char collectionInterface[] = "org.freedesktop.Secret.Collection";
inline constexpr char itemInterface[] = "org.freedesktop.Secret.Item";
inline constexpr char promptInterface[] = "org.freedesktop.Secret.Prompt";
/// The properties of a new item, in CreateItem.
inline constexpr char itemLabelProperty[] = "org.freedesktop.Secret.Item.Label";
inline constexpr char itemAttributesProperty[] = "org.freedesktop.Secret.Item.Attributes";
/// The error of a provider that no longer knows the session.
inline constexpr char noSessionError[] = "org.freedesktop.Secret.Error.NoSession";

inline constexpr char propertiesInterface[] = "org.freedesktop.DBus.Properties";
/// The bus daemon's name, which is its interface's too.
inline constexpr char busDaemon[] = "org.freedesktop.DBus";
inline constexpr char busDaemonPath[] = "/org/freedesktop/DBus";
/// The bus daemon's signal of a bus name's new owner.
inline constexpr char nameOwnerChanged[] = "NameOwnerChanged";

/// The bus name that KWallet's daemon holds, on the connection from which it
/// offers the Secret Service too.
inline constexpr char kWalletBusName[] = "org.kde.kwalletd5";
/// What KWallet (a Qt D-Bus service) answers for an object that it does not know.
inline constexpr char qtDBusInvalidObjectPathError[] = "org.qtproject.QtDBus.Error.InvalidObjectPath";

} // namespace Credvault::SecretServiceNames

#endif // CREDVAULT_SECRETSERVICENAMES_H
