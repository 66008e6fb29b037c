// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_GLIBPOINTERS_H
#define CREDVAULT_GLIBPOINTERS_H

#include <libsecret/secret.h>

#include <memory>

namespace Credvault {

/// Frees a GLib value with @p release when its owning pointer goes.
template<auto release>
struct GLibRelease
{
    template<typename T>
    void operator()(T *value) const
    {
        release(value);
    }
};

using ErrorPointer = std::unique_ptr<GError, GLibRelease<g_error_free>>;
using VariantPointer = std::unique_ptr<GVariant, GLibRelease<g_variant_unref>>;
using SecretValuePointer = std::unique_ptr<SecretValue, GLibRelease<secret_value_unref>>;
template<typename T>
using ObjectPointer = std::unique_ptr<T, GLibRelease<g_object_unref>>;

} // namespace Credvault

#endif // CREDVAULT_GLIBPOINTERS_H
