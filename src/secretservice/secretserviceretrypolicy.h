// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICERETRYPOLICY_H
#define CREDVAULT_SECRETSERVICERETRYPOLICY_H

#include <chrono>

namespace Credvault {

/// How often one run of a job may try again, each way, and what trying again
/// one way resets of the others. A new run starts with a new policy.
class SecretServiceRetryPolicy
{
public:
    /// How long to wait before asking GLib for the session bus connection
    /// again, when it handed out one that the bus has closed.
    static constexpr std::chrono::milliseconds busWait {25};

    /// Whether the run may wait for a closed bus connection to go once more:
    /// GLib hands it out until the calls on it are over.
    bool mayWaitForBus() { return ++m_busWaits <= mostBusWaits; }
    /// Whether the run may open another session after the provider refused
    /// one (KWallet, for about one public key in 200).
    bool mayOpenSessionAgain() { return ++m_sessionOpenings < mostSessionOpenings; }
    /// Notes that the run gathers the items it works on.
    void gathering() { ++m_gatherings; }
    /// Whether the run may gather again after an item it was to work on was
    /// removed meanwhile.
    bool mayGatherAgain() const { return m_gatherings < mostGatherings; }
    /// Whether the run may unlock what it found locked; it may once per
    /// connection.
    bool mayUnlock()
    {
        const bool may = !m_unlocked;
        m_unlocked = true;
        return may;
    }
    /// Whether the run may start again on a new connection, its provider
    /// gone; it may once. Starting again, it may gather and unlock anew.
    bool mayReconnect()
    {
        if (m_reconnected)
            return false;
        m_reconnected = true;
        m_unlocked = false;
        m_gatherings = 0;
        return true;
    }

private:
    static constexpr int mostBusWaits = 40;
    static constexpr int mostSessionOpenings = 3;
    static constexpr int mostGatherings = 4;

    int m_busWaits = 0;
    int m_sessionOpenings = 0;
    int m_gatherings = 0;
    bool m_unlocked = false;
    bool m_reconnected = false;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICERETRYPOLICY_H
