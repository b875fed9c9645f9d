// How shipments move. Every courier number gets a route drawn from the service's seed and the
// number itself, so runs with the same seed tell the same story; the store keeps how far along
// each shipment is and how often it has been looked at. Every look reveals at least one new
// line until the last one, which says the parcel was delivered. Pure; any thread.
#pragma once

#include "tools/tracking-service/catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tracking {

// The status a query reports, from how many of a route's lines are visible. The client reads 1
// as delivered (its rows say "已送达" and it stops refreshing the number), so 1 is said only then.
enum ShipmentStatus : int {
    NoInformation = 0,
    Delivered = 1,
    InTransit = 2,
    OutForDelivery = 3,
};
int shipmentStatus(size_t visible, size_t total);

class Tracker {
public:
    explicit Tracker(uint64_t seed);

    // Every line the shipment will show, oldest first; the last one is the delivery.
    std::vector<std::string> route(const Courier& courier, std::string_view exnum) const;
    // How many new lines look number `tick` (0 for the first) reveals: one or two.
    size_t revealedAt(std::string_view exid, std::string_view exnum, int64_t tick) const;
    // Seconds between lines revealed by the same look, so that their times stay distinct.
    int64_t spacing(std::string_view exid, std::string_view exnum) const;

    uint64_t seed() const { return m_seed; }

private:
    uint64_t hash(std::string_view exid, std::string_view exnum, uint64_t salt) const;

    uint64_t m_seed;
};

} // namespace tracking
