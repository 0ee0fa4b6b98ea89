/*
 * Answers from the system's own interface list, sending nothing: the first usable entry settles
 * it, and a list that cannot be read counts as not connected.
 */
#include "network_state.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace orvane {

namespace {

bool IsUsableInterface(const ifaddrs& entry) {
    // An entry may have no address at all, so the pointer is tested before the family.
    const bool hasAddress =
        entry.ifa_addr && (entry.ifa_addr->sa_family == AF_INET || entry.ifa_addr->sa_family == AF_INET6);
    return hasAddress && (entry.ifa_flags & IFF_UP) && !(entry.ifa_flags & IFF_LOOPBACK);
}

} // namespace

bool IsMachineConnected() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool connected = false;
    for (const ifaddrs* entry = list; entry && !connected; entry = entry->ifa_next) {
        connected = IsUsableInterface(*entry);
    }
    freeifaddrs(list);
    return connected;
}

} // namespace orvane
