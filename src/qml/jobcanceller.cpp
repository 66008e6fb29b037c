// SPDX-License-Identifier: BSD-3-Clause
#include "jobcanceller.h"

#include <credvault.h>

namespace Credvault {

// Passes cancel() to a job it doesn't own; QPointer nulls on the job's deletion.
JobCanceller::JobCanceller(Job *job)
    : m_job(job)
{ }

void JobCanceller::cancel()
{
    if (m_job)
        m_job->cancel();
}

} // namespace Credvault
