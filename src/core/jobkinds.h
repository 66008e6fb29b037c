// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBKINDS_H
#define CREDVAULT_JOBKINDS_H

/// Calls @p F with each public job class. JobPrivateFactory declares from it
/// one create() per kind, which each backend defines beside the kind's
/// private record; src/CMakeLists.txt lists the same kinds, for their files.
#define CREDVAULT_FOR_EACH_JOB_KIND(F)                                                                       \
    F(ReadPasswordJob)                                                                                       \
    F(WritePasswordJob)                                                                                      \
    F(DeletePasswordJob)                                                                                     \
    F(ListPasswordsJob)                                                                                      \
    F(DeleteAllPasswordsJob)                                                                                 \
    F(ContainsPasswordJob)

#endif // CREDVAULT_JOBKINDS_H
