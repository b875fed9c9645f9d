// The statistics reporter's events: each turns itself into one JSON object text, which the store
// keeps and the dispatcher sends. Common keys "ts", "si", "mc", "ui", "et" and "ky" (when an
// application key is set); the kinds add their own.
#pragma once

#include "platform/foundation/collections.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvo {

class CMAEvent {
public:
    CMAEvent();
    virtual ~CMAEvent() = default;

    virtual int getType() const { return 0; }
    virtual void encode(ns::MutableDictionary&) const { }
    // nil when the fields cannot be written.
    std::shared_ptr<ns::String> toJsonString() const;

    uint32_t sid() const { return m_sid; }
    void setSid(uint32_t sid) { m_sid = sid; }
    uint32_t ts() const { return m_ts; }
    void setTs(uint32_t ts) { m_ts = ts; }

private:
    std::atomic<uint32_t> m_sid { 0 };
    std::atomic<uint32_t> m_ts { 0 };
};

// The device and application environment at the start of a session.
class CMASessionEnv final : public CMAEvent {
public:
    int getType() const override { return 2; }
    void encode(ns::MutableDictionary& into) const override;
};

class CMACustomEvent final : public CMAEvent {
public:
    int getType() const override { return 1000; }
    void encode(ns::MutableDictionary& into) const override;

    std::string eventID;
    std::shared_ptr<ns::Array> args;
    std::shared_ptr<ns::Dictionary> kvs;
    std::atomic<uint32_t> duration { 0 };
};

// The signed-on account.
class CMAAdditionEvent final : public CMAEvent {
public:
    int getType() const override { return 1001; }
    void encode(ns::MutableDictionary& into) const override;
};

} // namespace corvo
