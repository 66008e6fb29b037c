// SPDX-License-Identifier: BSD-3-Clause
#include "entryschema.h"

namespace Credvault {

const SecretSchema *entrySchema()
{
    static const SecretSchema schema = {
        "org.credvault.Entry",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"mode", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        // Reserved fields of the structure.
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

} // namespace Credvault
