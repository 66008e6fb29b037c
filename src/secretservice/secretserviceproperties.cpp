// SPDX-License-Identifier: BSD-3-Clause
#include "secretserviceproperties.h"

namespace Credvault::SecretServiceProperties {

VariantPointer value(GVariant *reply)
{
    // Both getters return new references: the box's ends here, the inner value's passes to the
    // caller.
    const VariantPointer boxed(g_variant_get_child_value(reply, 0));
    return VariantPointer(g_variant_get_variant(boxed.get()));
}

bool isTrue(GVariant *reply)
{
    const VariantPointer property = value(reply);
    // Another type counts as false; g_variant_get_boolean() accepts only booleans.
    return g_variant_is_of_type(property.get(), G_VARIANT_TYPE_BOOLEAN)
        && g_variant_get_boolean(property.get());
}

GVariant *objectPaths(const QByteArrayList &paths)
{
    GVariantBuilder builder;
    // With the array's type given up front, an empty list still makes a valid value.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const QByteArray &path : paths)
        g_variant_builder_add(&builder, "o", path.constData());
    return g_variant_builder_end(&builder);
}

} // namespace Credvault::SecretServiceProperties
